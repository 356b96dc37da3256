// SPDX-License-Identifier: MIT
#include "talven-trace/record_text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

namespace talven_trace {

using namespace tracefile;

// Renders trace records, the trace header, gaps and read statistics, either as lines for people or
// as JSON objects. callLine() and recordJson() run in parallel: each writes what the kinds have in
// common and then switches on the kind, in fieldsText() or addFieldsJson(), so a kind with fields
// of its own needs a case in both. The two forms share the formatters for addresses, check values
// and wall time, but show bytes differently: escaped text in a line, plain hex in JSON.
std::string relativeTime(uint64_t timeUs, uint64_t originUs)
{
    // The times are unsigned, so the smaller is taken from the larger and the sign is kept apart.
    // With an origin of 2000000, 3250000 gives "+1.250000 s" and 1500000 gives "-0.500000 s".
    const bool before = timeUs < originUs;
    const uint64_t delta = before ? originUs - timeUs : timeUs - originUs;
    return fmt::format("{}{}.{:06} s", before ? '-' : '+', delta / 1000000, delta % 1000000);
}

std::string wallTime(uint64_t wallMicros)
{
    const std::time_t seconds = static_cast<std::time_t>(wallMicros / 1000000);
    // gmtime() answers null for a time it cannot represent, and the raw count is printed then.
    // Otherwise it points to storage that later calls reuse, so the fields are formatted at once.
    const std::tm *utc = std::gmtime(&seconds);
    if (!utc)
        return fmt::format("{} µs after 1970", wallMicros);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc->tm_year + 1900,
                       utc->tm_mon + 1, utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec,
                       wallMicros % 1000000);
}

std::string hex32(uint32_t value) { return fmt::format("0x{:08x}", value); }

std::string addressText(uint64_t address)
{
    // As text, an address keeps all its 64 bits in JSON too, where many readers hold numbers as
    // doubles.
    return address ? fmt::format("0x{:x}", address) : "null";
}

// Printable ASCII stays as it is and the rest is escaped. A backslash is doubled so that a real
// one cannot be taken for the start of an escape: the bytes 41 0a 00 5c become A\n\x00\\.
std::string bytesText(const uint8_t *bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte == '\n')
            text += "\\n";
        else if (byte == '\r')
            text += "\\r";
        else if (byte == '\\')
            text += "\\\\";
        else if (byte >= 0x20 && byte < 0x7f)
            text += static_cast<char>(byte);
        else
            text += fmt::format("\\x{:02x}", byte);
    }
    return text;
}

namespace {

// The length of the UTF-8 sequence at `at`, 0 if none starts there: an
// overlong form, a surrogate or a code point past U+10FFFF is none.
std::size_t utf8Length(const std::string &text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    // 0x80 to 0xBF are continuation bytes and cannot lead; 0xC0 and 0xC1 could only start overlong
    // forms, and 0xF5 upwards would lie past U+10FFFF.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // is refused without reading past it.
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // Four leads narrow the range of the second byte: E0 and F0 exclude overlong forms, ED
    // excludes surrogates and F4 what lies past U+10FFFF. ED A0 80, for example, would be U+D800
    // and gives 0.
    const uint8_t second = length > 1 ? byte(1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// C0, DEL and C1: what a terminal may take as a control.
bool isControl(const std::string &text, std::size_t at, std::size_t length)
{
    const auto lead = static_cast<uint8_t>(text[at]);
    // In UTF-8 the C1 controls U+0080 to U+009F are C2 80 to C2 9F. So C2 85 is a control, while
    // C2 A0, the no-break space, is not.
    return (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
           (length == 2 && lead == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0);
}

} // namespace

// Keeps valid UTF-8 readable and escapes controls and stray bytes: C3 A9 stays as the letter it
// encodes, a lone A9 becomes \xa9, and the control C2 85 becomes \xc2\x85.
std::string escapedText(const std::string &text)
{
    std::string escaped;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8Length(text, at);
        if (length == 0 || isControl(text, at, length)) {
            // An invalid byte has length 0 but must still be stepped over, or the loop would never
            // end. Moving on by just one lets a valid sequence start at the very next byte.
            const std::size_t bytes = std::max<std::size_t>(length, 1);
            escaped += bytesText(reinterpret_cast<const uint8_t *>(text.data() + at), bytes);
            at += bytes;
            continue;
        }
        // Adds the first of two backslashes; the append below copies the original as the second.
        if (text[at] == '\\')
            escaped += '\\';
        escaped.append(text, at, length);
        at += length;
    }
    return escaped;
}

std::string platformText(const Record &load)
{
    const char *system = load.platform == kPlatformLinux     ? "Linux"
                         : load.platform == kPlatformWindows ? "Windows"
                                                             : "unknown platform";
    return fmt::format("{}-bit {}", load.pointerBits, system);
}

namespace {

std::string hexBytes(const uint8_t *bytes, std::size_t count)
{
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i)
        text += fmt::format("{:02x}", bytes[i]);
    return text;
}

std::size_t requestBytesKept(const Record &frame)
{
    // sendSize is the size of the whole frame and may exceed what a record keeps of the request,
    // so the bytes read from r.request are capped.
    return frame.sendSize < kRequestBytes ? frame.sendSize : kRequestBytes;
}

std::string frameText(const Record &r)
{
    return fmt::format("trigger {}: frame {}, sendLength {} of {} bytes, replyLength {}, request "
                       "\"{}\"",
                       r.triggerSeen, addressText(r.frame), r.sendLength, r.sendSize, r.replyLength,
                       bytesText(r.request.data(), requestBytesKept(r)));
}

std::string dataComText(const Record &r)
{
    std::string text =
        fmt::format("reply {}, check {}: ", addressText(r.replyAddress), r.checkArgument);
    // The order matters: the sizes and checks are printed only for a call with a frame
    // outstanding, and a negative replySize then marks a reply that was not read.
    if (!r.has(kFlagOutstanding))
        text += "no frame outstanding";
    else if (r.replySize < 0)
        text += "reply not read";
    else
        text += fmt::format("{} bytes read (check {}{}), {} registers written (check {})",
                            r.replySize, hex32(r.replyCheck), r.has(kFlagBytesKept) ? ", kept" : "",
                            r.registersWritten, hex32(r.registerCheck));
    text += r.has(kFlagTriggerCleared) ? ", trigger cleared" : ", trigger left";
    // Dividing by 1000.0 keeps the fraction: 12345 ns is printed as 12.3 µs.
    return text + fmt::format("; status item {}, status word {}, took {:.1f} µs",
                              addressText(r.statusItem), r.statusWord, r.durationNs / 1000.0);
}

std::string fieldsText(const Record &r, uint64_t originUs)
{
    // An empty answer tells callLine() to leave out the colon as well. A kind without a case of
    // its own is shown by its result alone.
    switch (r.kind) {
    case kSetComInfo: return "record " + addressText(r.address);
    case kConstructor: return "object " + addressText(r.address);
    case kFlashLocalRegister:
        return fmt::format("trigger byte {}, register area {}, {} registers",
                           addressText(r.triggerAddress), addressText(r.registerAddress),
                           r.registerCount);
    case kRegistCallBackFuncIntf:
        return fmt::format("callbacks {}, {}", addressText(r.callback1), addressText(r.callback2));
    // For a call that threw, the frame's values are left out and callLine() adds the remark about
    // the exception instead.
    case kComCommunication: return r.has(kFlagThrew) ? "" : frameText(r);
    case kIdlePolls:
        return fmt::format("{} polls that offered nothing, trigger {}, the last at {}", r.idleCount,
                           r.triggerSeen, relativeTime(r.idleLastTimeUs, originUs));
    case kDataCom: return r.has(kFlagThrew) ? "" : dataComText(r);
    case kLoad:
        return fmt::format("pid {}, {}, {}, at {}", r.pid, platformText(r),
                           escapedText(r.libraryPath), wallTime(r.wallMicros));
    case kUnload: return "";
    default: return fmt::format("returned {}", r.result);
    }
}

} // namespace

// The line comes without its newline, which the caller adds; jsonLine() includes one.
std::string callLine(const Record &record, uint64_t originUs)
{
    std::string line = fmt::format("{}  thread {}  {}", relativeTime(record.timeUs, originUs),
                                   record.thread, kindName(record.kind));
    const std::string fields = fieldsText(record, originUs);
    if (!fields.empty())
        line += ": " + fields;
    if (record.has(kFlagThrew))
        line += " (ended by an exception)";
    return line;
}

namespace {

void addFrameJson(const Record &r, nlohmann::json *out)
{
    nlohmann::json &o = *out;
    o["trigger_seen"] = r.triggerSeen;
    o["send_length"] = r.sendLength;
    o["reply_length"] = r.replyLength;
    o["send_size"] = r.sendSize;
    o["frame"] = addressText(r.frame);
    // At most kRequestBytes bytes are written, two digits each. A reader can tell a shortened
    // request by a send_size larger than half the number of digits.
    o["request"] = hexBytes(r.request.data(), requestBytesKept(r));
}

void addDataComJson(const Record &r, nlohmann::json *out)
{
    nlohmann::json &o = *out;
    o["reply_address"] = addressText(r.replyAddress);
    o["check_argument"] = r.checkArgument;
    o["outstanding"] = r.has(kFlagOutstanding);
    o["reply_read"] = r.has(kFlagReplyRead);
    o["trigger_cleared"] = r.has(kFlagTriggerCleared);
    o["reply_size"] = r.replySize;
    // What depends on a reply having been read is left out otherwise, so a reader has to test for
    // these keys; reply_size is there either way.
    if (r.has(kFlagReplyRead)) {
        o["reply_check"] = hex32(r.replyCheck);
        o["registers_written"] = r.registersWritten;
        o["register_check"] = hex32(r.registerCheck);
    }
    // A missing "reply" means that its bytes were not kept, which an empty string would not tell
    // apart from a reply of no bytes.
    if (r.has(kFlagBytesKept))
        o["reply"] = hexBytes(r.replyBytes.data(), r.replyBytes.size());
    o["status_item"] = addressText(r.statusItem);
    o["status_word"] = r.statusWord;
    o["duration_ns"] = r.durationNs;
}

void addFieldsJson(const Record &r, nlohmann::json *o)
{
    switch (r.kind) {
    case kSetComInfo:
    case kConstructor: (*o)["address"] = addressText(r.address); return;
    case kFlashLocalRegister:
        (*o)["trigger_address"] = addressText(r.triggerAddress);
        (*o)["register_address"] = addressText(r.registerAddress);
        (*o)["register_count"] = r.registerCount;
        return;
    case kRegistCallBackFuncIntf:
        (*o)["callback1"] = addressText(r.callback1);
        (*o)["callback2"] = addressText(r.callback2);
        return;
    case kComCommunication: addFrameJson(r, o); return;
    case kIdlePolls:
        (*o)["trigger_seen"] = r.triggerSeen;
        (*o)["count"] = r.idleCount;
        (*o)["last_time_us"] = r.idleLastTimeUs;
        return;
    case kDataCom: addDataComJson(r, o); return;
    case kLoad:
        (*o)["wall_time"] = wallTime(r.wallMicros);
        (*o)["pid"] = r.pid;
        (*o)["pointer_bits"] = r.pointerBits;
        (*o)["platform"] = r.platform == kPlatformWindows ? "windows" : "linux";
        (*o)["library_path"] = r.libraryPath;
        return;
    case kUnload: return;
    default: (*o)["result"] = r.result; return;
    }
}

} // namespace

nlohmann::json recordJson(const Record &record)
{
    nlohmann::json o = {{"kind", kindName(record.kind)},
                        {"position", record.position},
                        {"time_us", record.timeUs},
                        {"thread", record.thread}};
    // The key is present only when true. Unlike the text line, the object still gets the fields of
    // its kind after an exception.
    if (record.has(kFlagThrew))
        o["threw"] = true;
    addFieldsJson(record, &o);
    return o;
}

nlohmann::json headerJson(const TraceInput &input)
{
    const TraceHeader &h = input.reader().header();
    // Made an object explicitly, as a default-constructed json value is null.
    nlohmann::json calls = nlohmann::json::object();
    // Walks the kinds by number, so it relies on those from kAddListOnceReadVar to kConstructor
    // being consecutive and on h.calls being indexed by kind. A kind numbered outside that range
    // gets no entry.
    for (uint16_t kind = kAddListOnceReadVar; kind <= kConstructor; ++kind)
        calls[kindName(kind)] = h.calls[kind];
    nlohmann::json o = {{"kind", "trace"},
                        {"file", input.path()},
                        {"ring_bytes", h.ringBytes},
                        {"file_bytes", h.fileBytes},
                        {"reply_lengths_only", h.replyLengthsOnly},
                        {"written_bytes", h.head},
                        {"lost_calls", h.lost},
                        {"idle_polls", h.idlePolls},
                        {"calls", calls}};
    // Without a load record the key is left out rather than set to null.
    if (input.load())
        o["load"] = recordJson(*input.load());
    return o;
}

nlohmann::json endJson(const ReadStats &stats)
{
    return {{"kind", "end"},
            {"records", stats.records},
            {"overwritten_bytes", stats.overwrittenBytes},
            {"gaps", stats.gaps},
            {"gap_calls", stats.gapCalls},
            {"cut_bytes", stats.cutBytes},
            {"damaged_bytes", stats.damagedBytes},
            {"damaged_runs", stats.damagedRuns}};
}

nlohmann::json gapJson(const Gap &gap)
{
    // The end position is exclusive: a gap from 4096 to 4608 is 512 bytes.
    return {{"kind", "gap"},
            {"from_position", gap.from},
            {"to_position", gap.to},
            {"bytes", gap.to - gap.from},
            {"calls", gap.calls}};
}

std::string cutText(const TraceHeader &header)
{
    return fmt::format("the file is shorter than its header states, at {} of {} bytes",
                       header.fileBytes, header.statedFileBytes());
}

// The counts of records, overwritten bytes and damaged bytes are always given, even when 0; the
// parts on gaps and on a file cut short appear only when they apply.
std::string readText(const ReadStats &stats, const TraceHeader &header)
{
    std::string text = fmt::format("{} records; {} bytes written over by later laps", stats.records,
                                   stats.overwrittenBytes);
    if (stats.gaps)
        text += fmt::format(" ({} calls of them in {} gaps, written over before they could be "
                            "read)",
                            stats.gapCalls, stats.gaps);
    if (header.cutShort())
        text += fmt::format(", {} not in the file ({})", stats.cutBytes, cutText(header));
    return text + fmt::format(", {} damaged", stats.damagedBytes);
}

std::string jsonLine(const nlohmann::json &value)
{
    // An indent of -1 keeps the value on one line, as JSON Lines needs, and false leaves non-ASCII
    // characters unescaped. Paths go into the JSON unchecked, and with the replace handler invalid
    // UTF-8 in them becomes U+FFFD, where the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace talven_trace
