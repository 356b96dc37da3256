-- SPDX-License-Identifier: MIT
-- Wireshark dissector for the TALVEN_TCP range finder's protocol: the
-- host's scan request and the range finder's answer to it, over TCP.
--
-- What it reads, as scan/scan_request.h and tools/wire/reply_format.h state
-- it:
--   request  "MD0000076001101\n": command MD, start step 0000, end step
--            0760, cluster count 01, scan interval 1, number of scans 01
--   reply    2403 bytes: the echo of the request, the acknowledgement
--            status line "00" + check + LF, an empty line; the scan echo
--            (scans remaining "00"), the scan status line "99" + check +
--            LF, the timestamp line (4 characters, check, LF), 36 data
--            lines (35 of 64 characters, one of 43, each with its check
--            and LF) holding the 761 distances of 3 characters each, an
--            empty line. Every timestamp and data character carries 6 bits
--            as value + 0x30; a check character is the sum of its line's
--            bytes before it, mod 64, + 0x30.
--   error    the echo, a status line whose code is not "00" or "99", an
--            empty line: instead of the acknowledgement, or after an "00"
--            one instead of the scan.
-- A reply is judged as tools/wire/decode.cpp judges it, stopping at the
-- first problem with the same message and byte offset; the sides of a
-- connection and its exchanges are found as tools/capture/device_sessions.cpp
-- finds them. docs/tools.md describes what it shows.
--
-- Written for Lua 5.2 (Wireshark 4.0) and 5.4 (current Wireshark): plain
-- arithmetic, no bit32 and no bitwise operators.

local talven = Proto("talven", "TALVEN_TCP range finder")
local talven_end = Proto("talven_end", "TALVEN_TCP range finder, connection ends")

local REQUEST = "MD0000076001101\n"
local SCAN_ECHO = "MD0000076001100\n"
local REQUEST_LENGTH = 16
local REPLY_LENGTH = 2403
local STEPS = 761
local MIN_DISTANCE = 20
local DATA_OFFSET = 47
local DATA_LINES = 36
local DATA_LINE_CHARS = 64
local LAST_DATA_LINE_CHARS = 43
local MAX_REQUEST_LINE = 1024
local DECIDE_BYTES = 64 * 1024
local LF = 10
-- The default geometry (tools/geometry): step 384 straight ahead, 1024
-- steps in a full turn, counter-clockwise positive.
local FRONT_STEP = 384
local STEPS_PER_TURN = 1024

-- The status codes the tools' documentation gives a meaning.
local STATUS_MEANING = {
    ["00"] = "accepted",
    ["99"] = "data follows",
    ["04"] = "unknown request",
    ["50"] = "rangefinder-sim's error-status fault",
}

local f = {
    host = ProtoField.string("talven.host", "Host"),
    device = ProtoField.string("talven.device", "Range finder"),
    request = ProtoField.string("talven.request", "Request"),
    command = ProtoField.string("talven.request.command", "Command"),
    start_step = ProtoField.uint16("talven.request.start_step", "Start step"),
    end_step = ProtoField.uint16("talven.request.end_step", "End step"),
    cluster_count = ProtoField.uint8("talven.request.cluster_count", "Cluster count"),
    interval = ProtoField.uint8("talven.request.interval", "Scan interval"),
    scans = ProtoField.uint8("talven.request.scans", "Number of scans"),
    other_request = ProtoField.bool("talven.request.other", "Not the scan request"),
    reply_in = ProtoField.framenum("talven.reply_in", "Reply in", base.NONE, frametype.RESPONSE),
    reply_to = ProtoField.framenum("talven.reply_to", "Reply to the request in", base.NONE,
                                   frametype.REQUEST),
    response_time = ProtoField.relative_time("talven.response_time", "Response time"),
    reply_length = ProtoField.uint32("talven.reply_length", "Reply length"),
    ack_echo = ProtoField.string("talven.ack_echo", "Acknowledgement echo"),
    ack_status = ProtoField.string("talven.ack_status", "Acknowledgement status"),
    ack_check = ProtoField.string("talven.ack_check", "Check character"),
    scan_echo = ProtoField.string("talven.scan_echo", "Scan echo"),
    scan_status = ProtoField.string("talven.scan_status", "Scan status"),
    scan_check = ProtoField.string("talven.scan_check", "Check character"),
    echo = ProtoField.string("talven.echo", "Echo"),
    status = ProtoField.string("talven.status", "Status"),
    status_check = ProtoField.string("talven.status_check", "Check character"),
    meaning = ProtoField.string("talven.status_meaning", "Meaning"),
    timestamp = ProtoField.uint32("talven.timestamp", "Timestamp"),
    timestamp_check = ProtoField.string("talven.timestamp_check", "Check character"),
    data_line = ProtoField.uint8("talven.data_line", "Data line"),
    data_check = ProtoField.string("talven.data_check", "Check character"),
    check_good = ProtoField.bool("talven.check_good", "Check character good"),
    valid_steps = ProtoField.uint16("talven.valid_steps", "Valid steps"),
    nearest = ProtoField.uint32("talven.nearest", "Nearest"),
    median = ProtoField.uint32("talven.median", "Median"),
    farthest = ProtoField.uint32("talven.farthest", "Farthest"),
    step = ProtoField.uint16("talven.step", "Step"),
    angle = ProtoField.double("talven.angle", "Angle"),
    distance = ProtoField.uint32("talven.distance", "Distance"),
    error_code = ProtoField.uint32("talven.error_code", "Error code"),
    damage = ProtoField.string("talven.damage", "Damage"),
    damage_offset = ProtoField.uint32("talven.damage_offset", "Damage at byte"),
    device_error = ProtoField.string("talven.device_error", "Device error status"),
    extra_bytes = ProtoField.uint32("talven.extra_bytes", "Bytes after the answer"),
    no_reply = ProtoField.bool("talven.no_reply", "No reply"),
    lost = ProtoField.uint32("talven.lost", "Bytes the capture lacks"),
    ended_in = ProtoField.framenum("talven.ended_in", "Exchange ended in"),
}
talven.fields = f

local function malformed(abbr, text)
    return ProtoExpert.new(abbr, text, expert.group.MALFORMED, expert.severity.ERROR)
end

-- One expert item per kind of damage the decoder tells apart.
local damage_expert = {
    length = malformed("talven.damage.length", "Reply length"),
    line_length = malformed("talven.damage.line_length", "Line length"),
    line_feed = malformed("talven.damage.line_feed", "Line feed out of place"),
    check = malformed("talven.damage.check", "Check character"),
    echo = malformed("talven.damage.echo", "Echo differs"),
    scans_remaining = malformed("talven.damage.scans_remaining", "Scans-remaining field"),
    status_digits = malformed("talven.damage.status_digits", "Status not two digits"),
    other_status = malformed("talven.damage.other_status", "The other message's status"),
    no_empty_line_after_error = malformed("talven.damage.no_empty_line_after_error",
                                          "Error status without its empty line"),
    encoding = malformed("talven.damage.encoding", "Character out of range"),
    empty_line = malformed("talven.damage.empty_line", "Missing empty line"),
}
local expert_device_error = ProtoExpert.new("talven.expert.device_error", "Device error status",
                                            expert.group.RESPONSE_CODE, expert.severity.WARN)
local expert_extra = ProtoExpert.new("talven.expert.extra_bytes", "Bytes after the answer",
                                     expert.group.PROTOCOL, expert.severity.WARN)
local expert_no_reply = ProtoExpert.new("talven.expert.no_reply", "No reply",
                                        expert.group.RESPONSE_CODE, expert.severity.WARN)
local expert_lost = ProtoExpert.new("talven.expert.lost", "Bytes missing from the capture",
                                    expert.group.SEQUENCE, expert.severity.WARN)
local expert_note = ProtoExpert.new("talven.expert.note", "Not part of an exchange",
                                    expert.group.SEQUENCE, expert.severity.NOTE)
do
    local experts = {expert_device_error, expert_extra, expert_no_reply, expert_lost, expert_note}
    for _, item in pairs(damage_expert) do
        experts[#experts + 1] = item
    end
    talven.experts = experts
end

talven.prefs.ports = Pref.range("TCP ports", "",
                                "TCP ports always decoded as the range finder's, besides the "
                                    .. "connections found by their scan request", 65535)

local f_seq = Field.new("tcp.seq")
local f_lost_segment = Field.new("tcp.analysis.lost_segment")
local f_fin = Field.new("tcp.flags.fin")
local f_rst = Field.new("tcp.flags.reset")
local f_stream = Field.new("tcp.stream")

-- Whether a field is in this frame (false without a tree).
local function present(field)
    return #{field()} > 0
end

-- The last value of a field in this frame, or nil without a tree; numbers
-- whole (Lua 5.4 would print a float's ".0").
local function last_value(field)
    local all = {field()}
    local found = all[#all]
    if found == nil then
        return nil
    end
    local value = found.value
    return type(value) == "number" and math.floor(value) or value
end

----------------------------------------------------------------------------
-- Bytes and characters, 0-based offsets into Lua strings.

local function byte_at(bytes, offset)
    return bytes:byte(offset + 1)
end

local function is_digit(b)
    return b ~= nil and b >= 48 and b <= 57
end

-- 'c' for a printable byte, LF, CR, or 0xNN.
local function describe_byte(b)
    if b == LF then
        return "LF"
    elseif b == 13 then
        return "CR"
    elseif b >= 0x20 and b < 0x7F then
        return "'" .. string.char(b) .. "'"
    end
    return string.format("0x%02X", b)
end

-- The bytes quoted, anything unprintable escaped.
local function quote(bytes, from, count)
    local out = {'"'}
    for i = from, from + count - 1 do
        local b = byte_at(bytes, i)
        if b == LF then
            out[#out + 1] = "\\n"
        elseif b == 34 or b == 92 then
            out[#out + 1] = "\\" .. string.char(b)
        elseif b >= 0x20 and b < 0x7F then
            out[#out + 1] = string.char(b)
        else
            out[#out + 1] = string.format("\\x%02X", b)
        end
    end
    out[#out + 1] = '"'
    return table.concat(out)
end

local function check_character(bytes, from, count)
    local sum = 0
    local all = {bytes:byte(from + 1, from + count)}
    for i = 1, #all do
        sum = sum + all[i]
    end
    return sum % 64 + 0x30
end

local function decode_value(bytes, from, count)
    local value = 0
    for i = from, from + count - 1 do
        value = value * 64 + (byte_at(bytes, i) - 0x30) % 64
    end
    return value
end

local function data_line_offset(index)
    return DATA_OFFSET + index * (DATA_LINE_CHARS + 2)
end

local function data_line_chars(index)
    if index == DATA_LINES - 1 then
        return LAST_DATA_LINE_CHARS
    end
    return DATA_LINE_CHARS
end

-- Byte offset in a reply of character `position` of the joined data.
local function data_char_offset(position)
    return data_line_offset(math.floor(position / DATA_LINE_CHARS)) + position % DATA_LINE_CHARS
end

----------------------------------------------------------------------------
-- The strict decoder, step for step as tools/wire/decode.cpp: it stops at
-- the first thing that is not as the range finder writes it. The result:
-- status "ok" (timestamp, distances), "device_error" (device_status,
-- error, offset of the status line) or "invalid" (error, offset, kind).

local function new_decoder(p)
    local d = {p = p, n = #p, pos = 0, result = {status = "invalid"}}

    function d.fail(offset, kind, message)
        d.result = {status = "invalid", offset = offset, kind = kind, error = message}
        return false
    end

    function d.fail_length(where)
        return d.fail(d.n, "length", "reply is " .. d.n .. " bytes, expected " .. REPLY_LENGTH
                          .. ": it ends " .. where)
    end

    -- A line of `chars` characters, a check character if `checked`, LF.
    -- Returns the line's offset, or nil once the result holds an error.
    function d.read_line(name, chars, checked)
        local body = chars + (checked and 1 or 0)
        local start = d.pos
        -- The line feed is looked for up to one byte past its place.
        local found = p:find("\n", start + 1, true)
        local q = found and found - 1
        if q ~= nil and q <= start + body + 1 then
            local got = q - start
            if got ~= body then
                local what = checked and (" (" .. chars .. " and a check character)") or ""
                return d.fail(start, "line_length", name .. " at byte " .. start .. " is " .. got
                                  .. " characters long, expected " .. body .. what) and nil
            end
        elseif start + body + 1 >= d.n then
            return d.fail_length("inside the " .. name) and nil
        else
            local lf = start + body
            return d.fail(lf, "line_feed", name .. " at byte " .. start .. ": "
                              .. describe_byte(byte_at(p, lf)) .. " at byte " .. lf
                              .. " where its line feed belongs (after " .. body
                              .. " characters)") and nil
        end
        if checked then
            local expected = check_character(p, start, chars)
            local got = byte_at(p, start + chars)
            if got ~= expected then
                return d.fail(start + chars, "check", name .. ": check character "
                                  .. describe_byte(got) .. ", expected "
                                  .. describe_byte(expected)) and nil
            end
        end
        d.pos = q + 1
        return start
    end

    function d.read_empty_line(what)
        if d.pos >= d.n then
            return d.fail_length("before the empty line that ends the " .. what)
        end
        if byte_at(p, d.pos) ~= LF then
            return d.fail(d.pos, "empty_line", "expected the empty line that ends the " .. what
                              .. " at byte " .. d.pos .. ", found "
                              .. describe_byte(byte_at(p, d.pos)))
        end
        d.pos = d.pos + 1
        return true
    end

    function d.read_echo(name, expected)
        local start = d.pos
        local line = d.read_line(name, REQUEST_LENGTH - 1, false)
        if not line then
            return false
        end
        if p:sub(line + 1, line + REQUEST_LENGTH - 1) == expected:sub(1, REQUEST_LENGTH - 1) then
            return true
        end
        local got = quote(p, line, REQUEST_LENGTH - 1)
        local want = quote(expected, 0, REQUEST_LENGTH - 1)
        if p:sub(line + 1, line + 13) == expected:sub(1, 13) then
            return d.fail(start + 13, "scans_remaining", name .. ": scans-remaining field "
                              .. quote(p, line + 13, 2) .. ", expected " .. quote(expected, 13, 2)
                              .. " (echo " .. got .. ")")
        end
        local i = 0
        while byte_at(p, line + i) == byte_at(expected, i) do
            i = i + 1
        end
        return d.fail(start + i, "echo", name .. " " .. got .. " differs from " .. want
                          .. " at its byte " .. i .. " (" .. describe_byte(byte_at(p, line + i))
                          .. ", expected " .. describe_byte(byte_at(expected, i)) .. ")")
    end

    -- `wanted` lets the reply go on, `other` must not appear here; any
    -- other two digits followed by the empty line are a device error.
    function d.read_status(message, wanted, other, other_meaning)
        local start = d.pos
        local line = d.read_line(message .. " status line", 2, true)
        if not line then
            return false
        end
        local status = p:sub(line + 1, line + 2)
        if not is_digit(byte_at(p, line)) or not is_digit(byte_at(p, line + 1)) then
            return d.fail(start, "status_digits", message .. " status " .. quote(p, line, 2)
                              .. " at byte " .. start .. " is not two digits")
        end
        if status == wanted then
            return true
        end
        if status == other then
            return d.fail(start, "other_status", message .. ' status "' .. status .. '" ('
                              .. other_meaning .. ") at byte " .. start .. ', expected "' .. wanted
                              .. '"')
        end
        if d.pos >= d.n then
            return d.fail_length("after the " .. message .. ' status "' .. status
                                     .. '", before its empty line')
        end
        if byte_at(p, d.pos) ~= LF then
            return d.fail(d.pos, "no_empty_line_after_error", message .. ' status "' .. status
                              .. '" at byte ' .. start
                              .. " is not followed by the empty line (found "
                              .. describe_byte(byte_at(p, d.pos)) .. " at byte " .. d.pos .. ")")
        end
        d.result = {status = "device_error", device_status = status, offset = start,
                    error = 'device error status "' .. status .. '" in the ' .. message}
        return false
    end

    -- The characters of a line within the encoding.
    function d.read_encoded(name, line, chars)
        local bad = p:sub(line + 1, line + chars):find("[^0-o]")
        if bad == nil then
            return true
        end
        return d.fail(line + bad - 1, "encoding", name .. ": character " .. bad .. " is "
                          .. describe_byte(byte_at(p, line + bad - 1))
                          .. ", outside the encoding range '0'..'o'")
    end

    return d
end

local function decode_scan_message(d)
    local line = d.read_line("timestamp line", 4, true)
    if not line or not d.read_encoded("timestamp line", line, 4) then
        return d.result
    end
    local timestamp = decode_value(d.p, line, 4)
    local data = {}
    for index = 0, DATA_LINES - 1 do
        local name = "data line " .. (index + 1) .. " of " .. DATA_LINES
        local chars = data_line_chars(index)
        line = d.read_line(name, chars, true)
        if not line or not d.read_encoded(name, line, chars) then
            return d.result
        end
        data[#data + 1] = d.p:sub(line + 1, line + chars)
    end
    if not d.read_empty_line("scan") then
        return d.result
    end
    if d.pos ~= d.n then
        local after = d.n - d.pos
        d.fail(d.pos, "length", "reply is " .. d.n .. " bytes, expected " .. REPLY_LENGTH .. ": "
                   .. after .. (after == 1 and " byte" or " bytes")
                   .. " after the empty line that ends the scan")
        return d.result
    end
    local chars = {table.concat(data):byte(1, -1)}
    local distances = {}
    for step = 0, STEPS - 1 do
        local at = step * 3
        distances[step + 1] = ((chars[at + 1] - 0x30) % 64) * 4096
                                  + ((chars[at + 2] - 0x30) % 64) * 64 + (chars[at + 3] - 0x30) % 64
    end
    return {status = "ok", timestamp = timestamp, distances = distances}
end

local function decode_reply(bytes)
    local d = new_decoder(bytes)
    if not d.read_echo("acknowledgement echo", REQUEST)
        or not d.read_status("acknowledgement", "00", "99", "data follows")
        or not d.read_empty_line("acknowledgement") or not d.read_echo("scan echo", SCAN_ECHO)
        or not d.read_status("scan", "99", "00", "accepted, no data") then
        return d.result
    end
    return decode_scan_message(d)
end

-- The head of a message at `start`: an echo line of 1 to 64 characters
-- and a status line of two digits, a character and LF.
local function read_head(p, start)
    local n = #p
    local q = start
    while q < n and q - start <= 64 and byte_at(p, q) ~= LF do
        q = q + 1
    end
    if q >= n then
        return q - start <= 64 and "incomplete" or "not_status"
    end
    if byte_at(p, q) ~= LF or q == start then
        return "not_status"
    end
    local s = q + 1
    if n < s + 4 then
        for i = s, math.min(n, s + 2) - 1 do
            if not is_digit(byte_at(p, i)) then
                return "not_status"
            end
        end
        return "incomplete"
    end
    if not is_digit(byte_at(p, s)) or not is_digit(byte_at(p, s + 1))
        or byte_at(p, s + 3) ~= LF then
        return "not_status"
    end
    return "status", p:sub(s + 1, s + 2), s + 4
end

-- True once `p` holds a complete answer with an error status: echo,
-- status line, empty line (as wire::isCompleteErrorReply).
local function is_complete_error_reply(p)
    local start = 0
    for message = 0, 1 do
        local head, status, after = read_head(p, start)
        if head ~= "status" or after >= #p or byte_at(p, after) ~= LF or status == "99" then
            return false
        end
        if status ~= "00" then
            return true
        end
        if message == 1 then
            return false
        end
        start = after + 1
    end
    return false
end

-- What a host reads of `bytes`, decoded, and how many bytes it takes for
-- it: the whole reply, the short error answer, or all when neither decodes
-- (a reply that fails at 2403 bytes or more fails alike however long).
local function read_answer(bytes)
    local answer = decode_reply(bytes:sub(1, REPLY_LENGTH))
    if answer.status == "ok" then
        return answer, REPLY_LENGTH
    elseif answer.status == "device_error" then
        return answer, answer.offset + 5
    end
    return answer, #bytes
end

-- Valid steps, nearest, median and farthest of `values` (1-based), as
-- talven-host figures them.
local function figures(values)
    local valid = {}
    for _, value in ipairs(values) do
        if value >= MIN_DISTANCE then
            valid[#valid + 1] = value
        end
    end
    table.sort(valid)
    return {count = #valid, nearest = valid[1], median = valid[math.floor(#valid / 2) + 1],
            farthest = valid[#valid]}
end

local function figures_text(values)
    local fig = figures(values)
    if fig.count == 0 then
        return "no valid step"
    end
    return string.format("%d valid steps, nearest %d mm, median %d mm, farthest %d mm", fig.count,
                         fig.nearest, fig.median, fig.farthest)
end

----------------------------------------------------------------------------
-- Which side is which, as the tools' capture reader tells: the range
-- finder answers the scan request with its echo and a status line, the
-- host sends requests.

local function holds_answer(bytes)
    local at = bytes:find(REQUEST, 1, true)
    while at do
        local status = at - 1 + REQUEST_LENGTH
        if #bytes >= status + 4 and byte_at(bytes, status + 3) == LF
            and byte_at(bytes, status) ~= 77 then
            return true
        end
        at = bytes:find(REQUEST, at + 1, true)
    end
    return false
end

local function holds_requests(bytes)
    return bytes:find(REQUEST .. REQUEST, 1, true) ~= nil
end

local function endpoint_text(address, port)
    local text = tostring(address)
    if text:find(":", 1, true) then
        text = "[" .. text .. "]"
    end
    return text .. ":" .. port
end

----------------------------------------------------------------------------
-- State, built on the first pass and read on every pass: each
-- connection's sides and exchanges, and for each frame what it shows.

local connections = {} -- by the pair of endpoints
local frames = {}      -- frame number -> {calls = {[tvb length] = {records}}, ends = {records}}

function talven.init()
    connections = {}
    frames = {}
end

-- Whole numbers, as Lua 5.4 prints them without a ".0".
local function frame_number(pinfo)
    return math.floor(pinfo.number)
end

local function length_of(tvb)
    return math.floor(tvb:len())
end

local function frame_state(number)
    local state = frames[number]
    if not state then
        state = {calls = {}, ends = nil}
        frames[number] = state
    end
    return state
end

local function connection_of(pinfo)
    local src = endpoint_text(pinfo.src, pinfo.src_port)
    local dst = endpoint_text(pinfo.dst, pinfo.dst_port)
    local key = src < dst and (src .. " " .. dst) or (dst .. " " .. src)
    local c = connections[key]
    if not c then
        c = {seen = {}, dirs = {}}
        connections[key] = c
    end
    return c, src, dst
end

local function add_record(list, record)
    list[#list + 1] = record
    return record
end

----------------------------------------------------------------------------
-- Each direction's bytes in order. TCP hands over the data held for us
-- from where we asked it to hold, with the new segment at the end; with
-- TCP's sequence numbers at hand (a tree is built) the bytes already
-- taken and those the capture lacks are told exactly, without them by
-- what was held.

-- Where this call's data starts in its direction, the offset of its first
-- new byte, and how many bytes before it the capture lacks (-1: some).
local function locate(dir, tvb)
    local length = length_of(tvb)
    local seq = last_value(f_seq)
    local held = dir.held
    dir.held = nil
    dir.previous_length = nil -- of what TCP held, when it hands that over again
    local start
    local lacking = 0
    if seq ~= nil then
        -- Held data comes back with the next segment after it.
        if held and seq > held.start and seq <= held.start + held.length then
            start = held.start
            dir.previous_length = seq - start
        else
            start = seq
        end
        if dir.next ~= nil and start > dir.next then
            lacking = start - dir.next
        elseif dir.next == nil and present(f_lost_segment) then
            lacking = -1
        end
    elseif held and length > held.length and tvb:raw(0, held.length) == held.bytes then
        start = held.start
        dir.previous_length = held.length
    else
        start = dir.next or 0
        if held then
            lacking = -1 -- TCP gave up what it held: a segment is missing
        end
    end
    local from = 0
    if dir.next ~= nil and dir.next > start then
        from = math.min(dir.next - start, length)
    end
    dir.next = math.max(dir.next or start, start + length)
    return start, from, lacking
end

-- Asks TCP to hold this call's data from `offset` on and hand it over
-- again with the next segment.
local function hold_from(dir, pinfo, tvb, start, offset)
    if offset < 0 or offset > tvb:len() or pinfo.can_desegment == 0 then
        return
    end
    pinfo.desegment_offset = offset
    pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
    -- TCP goes on with what it held when asked within it, else from offset.
    local kept = (dir.previous_length ~= nil and offset <= dir.previous_length) and 0 or offset
    dir.held = {start = start + kept, length = tvb:len() - kept}
    if last_value(f_seq) == nil then
        dir.held.bytes = tvb:raw(kept, tvb:len() - kept)
    end
end

----------------------------------------------------------------------------
-- Exchanges: a request line of the host, and the range finder's bytes up
-- to the next one.

local function reply_bytes(ex)
    if #ex.pieces > 1 then
        ex.pieces = {table.concat(ex.pieces)}
    end
    return ex.pieces[1] or ""
end

-- Where a record's bytes are: in this call's data, or else kept with it.
local function place(record, start, tvb, position, bytes)
    local offset = position - start
    if tvb ~= nil and offset >= 0 and offset + #bytes <= tvb:len() then
        record.offset = offset
    else
        record.bytes = bytes
    end
    record.length = #bytes
    return record
end

-- The reply as collected: the answer decoded, the rest taken as bytes
-- after it.
local function settle_reply(ex, records, frame, start, tvb)
    local bytes = reply_bytes(ex)
    local answer, length = read_answer(bytes)
    if answer.distances then
        -- Kept for the Info column; the tree reads the distances again.
        answer.figures, answer.distances = figures_text(answer.distances), nil
    end
    ex.verdict, ex.reply_frame, ex.pieces = answer, frame, nil
    add_record(records, place({kind = "reply", ex = ex}, start, tvb, ex.reply_start,
                              bytes:sub(1, length)))
    if #bytes > length then
        ex.extra, ex.extra_frame = #bytes - length, frame
        add_record(records, place({kind = "extra", ex = ex, first = true}, start, tvb,
                                  ex.reply_start + length, bytes:sub(length + 1)))
    end
end

-- The exchange is over (the next request, or the connection's end).
local function end_exchange(ex, records, frame, reason)
    if ex == nil or ex.end_frame ~= nil then
        return
    end
    ex.end_frame = frame
    ex.end_reason = reason
    if ex.state == "awaiting" then
        ex.state = "ended"
        ex.no_reply = true
        add_record(records, {kind = "no_reply", ex = ex})
    elseif ex.state == "collecting" then
        ex.state = "ended"
        settle_reply(ex, records, frame, 0, nil)
    end
end

local function new_exchange(c, line, position, frame, time, records, start, tvb)
    end_exchange(c.current, records, frame, "the next request")
    local ex = {
        request = line,
        is_scan = line == REQUEST,
        request_frame = frame,
        request_time = time,
        state = "awaiting",
        host = c.host,
        device = c.device,
        pieces = {},
        size = 0,
        extra = 0,
    }
    c.current = ex
    add_record(records, place({kind = "request", ex = ex}, start, tvb, position, line))
end

local function host_bytes(c, pinfo, tvb, start, from, records)
    local raw = tvb:raw(from, tvb:len() - from)
    for i = 1, #raw do
        local b = raw:byte(i)
        if c.skip_line then
            c.skip_line = b ~= LF
        else
            if c.line == nil then
                c.line = {start = start + from + i - 1, chars = {}}
            end
            local chars = c.line.chars
            chars[#chars + 1] = string.char(b)
            if b == LF then
                new_exchange(c, table.concat(chars), c.line.start, frame_number(pinfo),
                             pinfo.rel_ts, records, start, tvb)
                c.line = nil
            elseif #chars > MAX_REQUEST_LINE then
                c.line = nil
            end
        end
    end
    if c.line ~= nil then
        hold_from(c.dirs[c.host], pinfo, tvb, start, c.line.start - start)
    end
end

local function device_bytes(c, pinfo, tvb, start, from, records, closing)
    local ex = c.current
    local count = length_of(tvb) - from
    local position = start + from
    if ex == nil then
        add_record(records, {kind = "orphan", offset = from, length = count})
        return
    elseif ex.state == "lost" or ex.state == "ended" then
        add_record(records, {kind = "after_" .. ex.state, ex = ex, offset = from, length = count})
        return
    elseif ex.state == "answered" then
        ex.extra = ex.extra + count
        add_record(records, {kind = "extra", ex = ex, offset = from, length = count,
                             first = ex.extra_frame == nil})
        ex.extra_frame = ex.extra_frame or frame_number(pinfo)
        return
    end
    if ex.state == "awaiting" then
        ex.state = "collecting"
        ex.reply_start = position
    end
    ex.pieces[#ex.pieces + 1] = tvb:raw(from, count)
    ex.size = ex.size + count
    ex.last_time = pinfo.rel_ts
    local complete = ex.size >= REPLY_LENGTH
    if not complete and not ex.head_checked then
        complete = is_complete_error_reply(reply_bytes(ex):sub(1, 141))
        ex.head_checked = ex.size >= 141
    end
    if complete then
        ex.state = "answered"
        settle_reply(ex, records, frame_number(pinfo), start, tvb)
    elseif closing then
        end_exchange(ex, records, frame_number(pinfo), closing)
    else
        hold_from(c.dirs[c.device], pinfo, tvb, start, ex.reply_start - start)
    end
end

-- Bytes the capture lacks: the exchange they fall in is not decoded.
local function lacking_bytes(c, side, lacking, records)
    local ex = c.current
    if ex ~= nil and ex.end_frame == nil then
        ex.state = "lost"
    end
    add_record(records, {kind = "lost", ex = ex, side = side, lacking = lacking})
    if side == "host" then
        c.line = nil
        c.skip_line = true
    end
end

----------------------------------------------------------------------------
-- A connection's sides, its connections on the same ports, and each call.

-- Which endpoint is the range finder: the one whose data holds the echo of
-- the scan request and a status line, or else the one the scan requests
-- go to; a provisional choice is taken back when the data prove it wrong.
local function decide_sides(c, src, dst, raw)
    if c.confirmed then
        return
    end
    local seen = c.seen[src] or ""
    if #seen < DECIDE_BYTES then
        seen = seen .. raw
        c.seen[src] = seen
    end
    local device
    if holds_answer(seen) then
        device = src
    elseif holds_requests(seen) then
        device = dst
    end
    if device ~= nil then
        if c.device ~= nil and c.device ~= device then
            -- The "request" was the range finder's echo, sent on its own.
            if c.current ~= nil then
                c.current.withdrawn = true
            end
            c.current, c.line, c.skip_line = nil, nil, false
        end
        c.device, c.host = device, device == src and dst or src
        c.confirmed, c.seen = true, nil
    elseif c.device == nil and seen:find(REQUEST, 1, true) then
        c.device, c.host = dst, src
    end
end

-- A new TCP stream on the same endpoints ends the old one's exchange.
local function sync_connection(c, records, frame)
    local stream = last_value(f_stream)
    if stream == nil then
        return
    end
    if c.stream ~= nil and c.stream ~= stream then
        end_exchange(c.current, records, frame, "a new connection on the same ports")
        c.dirs, c.current, c.line, c.skip_line = {}, nil, nil, false
    end
    c.stream = stream
end

local function process(tvb, pinfo, records)
    local c, src, dst = connection_of(pinfo)
    sync_connection(c, records, frame_number(pinfo))
    local dir = c.dirs[src]
    if dir == nil then
        dir = {}
        c.dirs[src] = dir
    end
    local start, from, lacking = locate(dir, tvb)
    if from >= tvb:len() then
        return -- all of it taken before: a retransmission
    end
    decide_sides(c, src, dst, tvb:raw(from, tvb:len() - from))
    if c.device == nil then
        add_record(records, {kind = "undecided", offset = from, length = length_of(tvb) - from})
        return
    end
    records.host, records.device = c.host, c.device
    local side = src == c.device and "device" or "host"
    if lacking ~= 0 then
        lacking_bytes(c, side, lacking, records)
    end
    if side == "host" then
        host_bytes(c, pinfo, tvb, start, from, records)
    else
        local closing = (last_value(f_rst) and "the range finder's reset")
                            or (last_value(f_fin) and "the range finder's close")
        device_bytes(c, pinfo, tvb, start, from, records, closing)
    end
end

----------------------------------------------------------------------------
-- What a frame shows, from its records.

local function add_links(root, ex, records)
    root:add(f.host, ex and ex.host or records.host):set_generated()
    root:add(f.device, ex and ex.device or records.device):set_generated()
end

local function add_reply_links(root, ex, records)
    add_links(root, ex, records)
    root:add(f.reply_to, ex.request_frame):set_generated()
    if ex.last_time ~= nil then
        local elapsed = math.max(0, ex.last_time - ex.request_time)
        local seconds = math.floor(elapsed)
        local item = root:add(f.response_time,
                              NSTime.new(seconds, math.floor((elapsed - seconds) * 1e9 + 0.5)))
        item:set_generated()
    end
end

local function add_check(tree, field, range, bytes, line, chars)
    local got = byte_at(bytes, line + chars)
    local expected = check_character(bytes, line, chars)
    local good = got == expected
    local item = tree:add(field, range:range(line + chars, 1))
    item:append_text(good and " [good]" or (" [bad, expected " .. describe_byte(expected) .. "]"))
    item:add(f.check_good, range:range(line + chars, 1), good):set_generated()
    return good
end

local function add_status(tree, field, check_field, range, bytes, at)
    local code = bytes:sub(at + 1, at + 2)
    local item = tree:add(field, range:range(at, 2))
    if STATUS_MEANING[code] then
        item:append_text(" (" .. STATUS_MEANING[code] .. ")")
    end
    add_check(tree, check_field, range, bytes, at, 2)
    return code
end

local function add_empty_line(tree, range, at)
    tree:add(range:range(at, 1), "Empty line")
end

-- A full reply's lines: offset, characters before the line feed, how shown.
local LAYOUT = {
    {0, 15, function(t, r) t:add(f.ack_echo, r:range(0, 15)) end},
    {16, 3, function(t, r, b) add_status(t, f.ack_status, f.ack_check, r, b, 16) end},
    {20, 0, function(t, r) add_empty_line(t, r, 20) end},
    {21, 15, function(t, r) t:add(f.scan_echo, r:range(21, 15)) end},
    {37, 3, function(t, r, b) add_status(t, f.scan_status, f.scan_check, r, b, 37) end},
    {41, 5, function(t, r, b)
        t:add(f.timestamp, r:range(41, 4), decode_value(b, 41, 4)):append_text(" ms")
        add_check(t, f.timestamp_check, r, b, 41, 4)
    end},
}
for index = 0, DATA_LINES - 1 do
    local at, chars = data_line_offset(index), data_line_chars(index)
    LAYOUT[#LAYOUT + 1] = {at, chars + 1, function(_, r, b, lines)
        local line = lines:add(f.data_line, r:range(at, chars + 2), index + 1)
        line:append_text(" of " .. DATA_LINES)
        add_check(line, f.data_check, r, b, at, chars)
    end}
end
LAYOUT[#LAYOUT + 1] = {REPLY_LENGTH - 1, 0, function(t, r)
    add_empty_line(t, r, REPLY_LENGTH - 1)
end}

-- Each step's characters, angle and labels, worked out once.
local STEP_AT, STEP_SPAN, STEP_ANGLE, STEP_LABEL, ANGLE_LABEL = {}, {}, {}, {}, {}
for step = 0, STEPS - 1 do
    local first, last = data_char_offset(step * 3), data_char_offset(step * 3 + 2)
    STEP_AT[step] = {first, data_char_offset(step * 3 + 1), last}
    STEP_SPAN[step] = last - first + 1
    STEP_ANGLE[step] = (step - FRONT_STEP) * 360 / STEPS_PER_TURN
    STEP_LABEL[step] = string.format("Step %d: ", step)
    ANGLE_LABEL[step] = string.format(" at %.2f°", STEP_ANGLE[step])
end

local function step_value(bytes, step)
    local at = STEP_AT[step]
    return ((byte_at(bytes, at[1]) - 0x30) % 64) * 4096 + ((byte_at(bytes, at[2]) - 0x30) % 64) * 64
               + (byte_at(bytes, at[3]) - 0x30) % 64
end

-- A step: its distance (or error code) with its step and angle in a tree
-- that is shown; in a filter's tree, never shown, the value alone, so
-- that filtering thousands of replies stays quick.
local function add_step(tree, range, data, step, value, field)
    if not tree.visible then
        tree:add(field, data, value)
        return
    end
    local r = range:range(STEP_AT[step][1], STEP_SPAN[step])
    local what = field == f.distance and (value .. " mm") or ("error code " .. value)
    local item = tree:add(field, r, value, STEP_LABEL[step] .. what .. ANGLE_LABEL[step])
    item:add(f.step, r, step)
    item:add(f.angle, r, STEP_ANGLE[step], "Angle:" .. ANGLE_LABEL[step]:sub(4)
                 .. " (default geometry)")
end

-- The 761 distances: the valid ones, then those without a valid
-- measurement with their error codes, and the figures of the valid.
local function add_distances(root, range, bytes, damaged)
    local data = range:range(DATA_OFFSET, REPLY_LENGTH - 1 - DATA_OFFSET)
    local tree = root:add(data, "Distances (" .. STEPS .. " steps"
                                    .. (damaged and ", of a damaged reply)" or ")"))
    local values = {}
    for step = 0, STEPS - 1 do
        values[step + 1] = step_value(bytes, step)
    end
    local fig = figures(values)
    local valid_tree = tree:add(data, "Valid steps: " .. fig.count)
    local invalid_tree = tree:add(data, "Steps without a valid measurement: "
                                            .. (STEPS - fig.count))
    for step = 0, STEPS - 1 do
        if values[step + 1] >= MIN_DISTANCE then
            add_step(valid_tree, range, data, step, values[step + 1], f.distance)
        end
    end
    for step = 0, STEPS - 1 do
        if values[step + 1] < MIN_DISTANCE then
            add_step(invalid_tree, range, data, step, values[step + 1], f.error_code)
        end
    end
    tree:add(f.valid_steps, data, fig.count):set_generated()
    if fig.count > 0 then
        tree:add(f.nearest, data, fig.nearest):append_text(" mm"):set_generated()
        tree:add(f.median, data, fig.median):append_text(" mm"):set_generated()
        tree:add(f.farthest, data, fig.farthest):append_text(" mm"):set_generated()
    end
end

-- A full reply as laid out, line by line as far as each line ends where
-- it should; the distances when all data lines do.
local function add_full_reply(root, range, bytes, damaged)
    local lines
    for i, part in ipairs(LAYOUT) do
        local at, body = part[1], part[2]
        if at + body >= #bytes or byte_at(bytes, at + body) ~= LF then
            if at < #bytes then
                root:add(range:range(at, #bytes - at),
                         "Not laid out as a reply from byte " .. at .. " on")
            end
            if i == #LAYOUT then
                add_distances(root, range, bytes, damaged)
            end
            return
        end
        if i == 7 then
            local last = math.min(#bytes, REPLY_LENGTH - 1)
            lines = root:add(range:range(DATA_OFFSET, last - DATA_OFFSET),
                             "Data lines (" .. DATA_LINES .. ")")
        end
        part[3](root, range, bytes, lines)
    end
    add_distances(root, range, bytes, damaged)
end

-- The short answer with an error status, at the acknowledgement (byte 16)
-- or at the scan (byte 37).
local function add_error_answer(root, range, bytes, v)
    for i = 1, v.offset == 16 and 2 or 5 do
        LAYOUT[i][3](root, range, bytes)
    end
    add_empty_line(root, range, v.offset + 4)
    local item = root:add(f.device_error, range:range(v.offset, 2), v.device_status)
    item:add_proto_expert_info(expert_device_error, v.error)
end

-- The answer to another request: an echo line, a status line, an empty line.
local function add_other_answer(root, range, bytes)
    local lf = bytes:find("\n", 1, true)
    if lf == nil then
        return
    end
    root:add(f.echo, range:range(0, lf - 1))
    if #bytes >= lf + 4 and byte_at(bytes, lf + 3) == LF then
        add_status(root, f.status, f.status_check, range, bytes, lf)
        if byte_at(bytes, lf + 4) == LF then
            add_empty_line(root, range, lf + 4)
        end
    end
end

-- At the byte the decoder names, or the last one when it names the end.
local function add_damage(root, range, v)
    local r = range:range(math.min(v.offset, range:len() - 1), 1)
    local item = root:add(f.damage, r, v.error)
    item:add_proto_expert_info(damage_expert[v.kind], v.error)
    root:add(f.damage_offset, r, v.offset)
end

local SHOW = {}

local show_note

function SHOW.request(record, range, tree, records)
    local ex = record.ex
    if ex.withdrawn then
        return show_note({kind = "orphan", length = record.length}, range, tree, records)
    end
    local root = tree:add(talven, range)
    add_links(root, ex)
    root:add(f.request, range:range(0, record.length - 1))
    local text
    if ex.is_scan then
        root:add(f.command, range:range(0, 2))
        root:add(f.start_step, range:range(2, 4), tonumber(ex.request:sub(3, 6)))
        root:add(f.end_step, range:range(6, 4), tonumber(ex.request:sub(7, 10)))
        root:add(f.cluster_count, range:range(10, 2), tonumber(ex.request:sub(11, 12)))
        root:add(f.interval, range:range(12, 1), tonumber(ex.request:sub(13, 13)))
        root:add(f.scans, range:range(13, 2), tonumber(ex.request:sub(14, 15)))
        text = "Scan request"
    else
        root:add(f.other_request, true):set_generated()
        text = "Request (not the scan request)"
    end
    if ex.reply_frame ~= nil then
        root:add(f.reply_in, ex.reply_frame):set_generated()
    elseif ex.no_reply then
        root:add(f.no_reply, true):set_generated()
        root:add(f.ended_in, ex.end_frame):set_generated()
    end
    root:set_text("TALVEN_TCP " .. text:lower() .. " " .. quote(ex.request, 0, #ex.request))
    return text
end

local function verdict_text(ex)
    local v = ex.verdict
    if not ex.is_scan then
        return "answer to another request"
    elseif v.status == "device_error" then
        local meaning = STATUS_MEANING[v.device_status]
        return v.error .. (meaning and (" (" .. meaning .. ")") or "")
    elseif v.status == "invalid" then
        return "damaged: " .. v.error
    end
    return "clean, timestamp " .. v.timestamp .. " ms, " .. v.figures
end

-- The reply's parts, in a tree there is (none is built for a packet list
-- that needs neither a filter nor details).
local function add_reply_parts(root, range, record)
    local ex = record.ex
    local v = ex.verdict
    local bytes = record.bytes or range:raw()
    if not ex.is_scan then
        add_other_answer(root, range, bytes)
    elseif v.status == "device_error" then
        add_error_answer(root, range, bytes, v)
    else
        add_full_reply(root, range, bytes, v.status ~= "ok")
        if v.status == "invalid" then
            add_damage(root, range, v)
        end
    end
end

function SHOW.reply(record, range, tree, records)
    local ex = record.ex
    local root = tree:add(talven, range)
    local text = verdict_text(ex)
    if ex.state == "ended" then
        text = text .. "; the exchange ended with " .. ex.end_reason
    end
    root:set_text("TALVEN_TCP reply to the request in frame " .. ex.request_frame .. ": " .. text)
    if root.text ~= nil then
        add_reply_links(root, ex, records)
        root:add(f.reply_length, range, record.length):set_generated()
        add_reply_parts(root, range, record)
    end
    return "Reply to frame " .. ex.request_frame .. ": " .. text
end

function SHOW.extra(record, range, tree, records)
    local ex = record.ex
    local root = tree:add(talven, range)
    add_reply_links(root, ex, records)
    local item = root:add(f.extra_bytes, range, record.length)
    local text = record.length .. (record.length == 1 and " byte" or " bytes")
                     .. " after the answer, before the next request (a host takes them for the "
                     .. "start of the next reply)"
    item:add_proto_expert_info(expert_extra, text)
    if record.first and ex.verdict.status == "ok" and ex.is_scan then
        local total = REPLY_LENGTH + ex.extra
        add_damage(root, range, {
            offset = REPLY_LENGTH,
            kind = "length",
            error = "reply is " .. total .. " bytes, expected " .. REPLY_LENGTH .. ": " .. ex.extra
                .. (ex.extra == 1 and " byte" or " bytes")
                .. " after the empty line that ends the scan",
        })
    end
    root:set_text("TALVEN_TCP, reply to the request in frame " .. ex.request_frame .. ": " .. text)
    return "Reply to frame " .. ex.request_frame .. ": " .. text
end

function SHOW.no_reply(record, _, tree, records)
    local ex = record.ex
    local root = tree:add(talven)
    add_reply_links(root, ex, records)
    local text = "no reply to the request in frame " .. ex.request_frame
                     .. " (the exchange ended with " .. ex.end_reason .. ")"
    root:add(f.no_reply, true):add_proto_expert_info(expert_no_reply, text)
    root:set_text("TALVEN_TCP: " .. text)
    return "No reply to frame " .. ex.request_frame
end

function SHOW.lost(record, _, tree, records)
    local ex = record.ex
    local root = tree:add(talven)
    add_links(root, ex, records)
    local whose = record.side == "host" and "the host's" or "the range finder's"
    local count = record.lacking > 0 and (record.lacking .. " bytes") or "bytes"
    local text = "the capture lacks " .. count .. " of " .. whose .. " data before these"
    if ex ~= nil then
        root:add(f.reply_to, ex.request_frame):set_generated()
        text = text .. ": the exchange of the request in frame " .. ex.request_frame
                   .. " is not decoded"
    end
    root:add(f.lost, math.max(record.lacking, 0)):add_proto_expert_info(expert_lost, text)
    root:set_text("TALVEN_TCP: " .. text)
    return "Lost data"
end

local NOTES = {
    orphan = "range finder's data before the first request in the capture",
    after_lost = "range finder's data of an exchange the capture lacks bytes of, not decoded",
    after_ended = "range finder's data after its exchange ended",
    undecided = "data before the range finder's side is known",
}

function show_note(record, range, tree, records)
    local root = tree:add(talven, range)
    add_links(root, record.ex, records)
    local text = record.length .. " bytes of " .. NOTES[record.kind]
    if record.ex ~= nil then
        root:add(f.reply_to, record.ex.request_frame):set_generated()
    end
    root:add_proto_expert_info(expert_note, text)
    root:set_text("TALVEN_TCP: " .. text)
    return text:sub(1, 1):upper() .. text:sub(2)
end
SHOW.orphan, SHOW.after_lost, SHOW.after_ended, SHOW.undecided =
    show_note, show_note, show_note, show_note

local function range_of(record, tvb, name)
    if record.offset ~= nil and tvb ~= nil and record.offset + record.length <= tvb:len() then
        return tvb:range(record.offset, record.length)
    elseif record.bytes ~= nil and #record.bytes > 0 then
        return ByteArray.new(record.bytes, true):tvb(name):range()
    end
    return nil
end

local function show(records, tvb, pinfo, tree)
    if records == nil or #records == 0 then
        return
    end
    pinfo.cols.protocol = "TALVEN"
    local info = {}
    for _, record in ipairs(records) do
        local name = record.ex and ("Exchange of frame " .. record.ex.request_frame) or "TALVEN_TCP"
        info[#info + 1] = SHOW[record.kind](record, range_of(record, tvb, name), tree, records)
    end
    pinfo.cols.info:set(table.concat(info, "; "))
end

----------------------------------------------------------------------------
-- Wireshark's entry points.

function talven.dissector(tvb, pinfo, tree)
    local state = frame_state(frame_number(pinfo))
    local records = state.calls[tvb:len()]
    if records == nil and not pinfo.visited then
        records = {}
        state.calls[tvb:len()] = records
        process(tvb, pinfo, records)
    end
    show(records, tvb, pinfo, tree)
    return tvb:len()
end

-- Any TCP data that begins with the scan request (or its echo).
local function heuristic(tvb, pinfo, tree)
    if tvb:len() < REQUEST_LENGTH or tvb:raw(0, REQUEST_LENGTH) ~= REQUEST then
        return false
    end
    pinfo.conversation = talven
    talven.dissector(tvb, pinfo, tree)
    return true
end
talven:register_heuristic("tcp", heuristic)

-- The end of a connection (a FIN or RST without data, which TCP hands to
-- no dissector) ends its exchange; TCP's flags are known once a pass
-- builds a tree.
function talven_end.dissector(_, pinfo, tree)
    local src = endpoint_text(pinfo.src, pinfo.src_port)
    local dst = endpoint_text(pinfo.dst, pinfo.dst_port)
    local c = connections[src < dst and (src .. " " .. dst) or (dst .. " " .. src)]
    if c == nil or c.device == nil then
        return
    end
    local state = frame_state(frame_number(pinfo))
    if state.ends == nil then
        local fin, rst = last_value(f_fin), last_value(f_rst)
        if fin == nil then
            return
        end
        state.ends = {host = c.host, device = c.device}
        sync_connection(c, state.ends, frame_number(pinfo))
        if rst or fin then
            local whose = src == c.device and "the range finder's " or "the host's "
            end_exchange(c.current, state.ends, frame_number(pinfo),
                         whose .. (rst and "reset" or "close"))
        end
    end
    show(state.ends, nil, pinfo, tree)
end
register_postdissector(talven_end)

local tcp_port = DissectorTable.get("tcp.port")
tcp_port:add_for_decode_as(talven)
local ports = ""

function talven.prefs_changed()
    if ports ~= "" then
        tcp_port:remove(ports, talven)
    end
    ports = talven.prefs.ports
    if ports ~= "" then
        tcp_port:add(ports, talven)
    end
end
