// SPDX-License-Identifier: MIT
// The strict decoder. It reads the reply front to back with a cursor that
// never passes `length`, and stops at the first thing that is not exactly
// as the range finder writes it, saying what and where.
#include "wire/reply_format.h"

#include <cstdio>
#include <cstring>

namespace wire {

// Turns the bytes of a range finder reply into timestamp and distances, or into one error with its
// byte offset. decodeReply builds a Decoder for a single pass, and run() calls the read steps in
// the order of the reply's layout. The steps share the cursor pos and the result: each begins
// where the one before left pos, and the first to fail fills result and ends the pass. readHead
// and isCompleteErrorReply work apart from that class and keep no state: they look just at the
// shape of the leading lines, so they can be asked again as more bytes arrive.
const char *decodeStatusName(DecodeStatus status)
{
    switch (status) {
    case DecodeStatus::Ok: return "Ok";
    case DecodeStatus::Invalid: return "Invalid";
    case DecodeStatus::DeviceError: return "DeviceError";
    }
    // Reached just for a value outside the enumerators, so the caller gets a printable string even
    // then.
    return "?";
}

namespace {

// 'c' for a printable byte, LF, CR, or 0xNN.
std::string describeByte(uint8_t byte)
{
    if (byte == '\n')
        return "LF";
    if (byte == '\r')
        return "CR";
    // Both forms take four characters and the terminating null, so 8 bytes hold either.
    char text[8];
    if (byte >= 0x20 && byte < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", static_cast<char>(byte));
    else
        std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
    return text;
}

// The bytes quoted, with anything unprintable escaped.
std::string quote(const uint8_t *bytes, std::size_t count)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\n') {
            out += "\\n";
        } else if (b == '"' || b == '\\') {
            // Quotes and backslashes get a backslash, so the end of the quoted text and the \x
            // escapes stay unambiguous.
            out += '\\';
            out += static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(b));
            out += text;
        }
    }
    return out + "\"";
}

// Gives a std::string, so that `+` in the messages joins text; adding a bare integer to a literal
// would move its pointer instead.
std::string number(std::size_t value) { return std::to_string(value); }

// Compares raw bytes, so the locale plays no part and bytes above 0x7F are plainly not digits.
bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// Good for one run() only: pos and result carry over from step to step and are not reset. The
// bytes are borrowed, so they must outlive the run.
class Decoder {
public:
    // A null pointer counts as an empty reply whatever length says: the first readLine then
    // reports the missing bytes and p is not dereferenced.
    Decoder(const uint8_t *bytes, std::size_t length) : p(bytes), n(bytes ? length : 0) {}

    DecodeResult run();

private:
    const uint8_t *p;
    std::size_t n;
    // Offset of the next unread byte, from 0 to n; n means that nothing is left.
    std::size_t pos = 0;
    DecodeResult result;

    // Each step returns false once result holds an error.
    bool fail(std::size_t offset, const std::string &message)
    {
        // The constant false lets a step write `return fail(...)` and stop its caller in the same
        // statement.
        result.status = DecodeStatus::Invalid;
        result.error = message;
        result.errorOffset = offset;
        return false;
    }

    bool failLength(const std::string &where)
    {
        // The offset is n, one past the last byte: the place where the next byte was missing.
        return fail(n, "reply is " + number(n) + " bytes, expected " + number(scan::kReplyLength) +
                           ": it ends " + where);
    }

    // A line of `chars` characters, then a check character if `checked`,
    // then LF. On success `line` points at its first character and pos is
    // past its LF.
    bool readLine(const std::string &name, std::size_t chars, bool checked, const uint8_t **line)
    {
        const std::size_t body = chars + (checked ? 1 : 0); // bytes before the LF
        const std::size_t start = pos;
        // Look for the LF up to its expected place, inclusive.
        std::size_t q = start;
        // In a good reply the timestamp line starts at 41 with body 5, so the search ends on the
        // LF at 46. With no LF in 41..46 it ends at 47, if the reply is that long.
        while (q < n && q <= start + body && p[q] != '\n')
            ++q;
        if (q < n && p[q] == '\n') {
            // Usually a line that is too short, but got can also be body + 1: the loop stops one
            // place past the expected LF without testing that byte. Longer lines fall to the last
            // branch, which names the byte found in the LF's place.
            const std::size_t got = q - start;
            if (got != body)
                return fail(start, name + " at byte " + number(start) + " is " + number(got) +
                                       " characters long, expected " + number(body) +
                                       (checked ? " (" + number(chars) + " and a check character)"
                                                : std::string()));
        } else if (q >= n) {
            return failLength("inside the " + name);
        } else {
            const std::size_t lf = start + body; // < q < n
            return fail(lf, name + " at byte " + number(start) + ": " + describeByte(p[lf]) +
                                " at byte " + number(lf) + " where its line feed belongs (after " +
                                number(body) + " characters)");
        }
        if (checked) {
            // The sum covers the characters before the check character. For "00" it is 0x30 + 0x30
            // = 0x60; & 0x3F gives 0x20, + 0x30 gives 0x50, 'P'.
            const char expected = checkCharacter(reinterpret_cast<const char *>(p + start), chars);
            const uint8_t got = p[start + chars];
            if (got != static_cast<uint8_t>(expected))
                return fail(start + chars, name + ": check character " + describeByte(got) +
                                               ", expected " +
                                               describeByte(static_cast<uint8_t>(expected)));
        }
        *line = p + start;
        // q is on the LF here. A failed line returns earlier and leaves both pos and the caller's
        // pointer as they were.
        pos = q + 1;
        return true;
    }

    bool readEmptyLine(const std::string &what)
    {
        // Must come before the look at p[pos], which would otherwise read past the end.
        if (pos >= n)
            return failLength("before the empty line that ends the " + what);
        if (p[pos] != '\n')
            return fail(pos, "expected the empty line that ends the " + what + " at byte " +
                                 number(pos) + ", found " + describeByte(p[pos]));
        ++pos;
        return true;
    }

    bool readEcho(const std::string &name, const char *expected)
    {
        const std::size_t start = pos;
        const uint8_t *line = nullptr;
        // `expected` ends with its LF, which readLine checks by itself, hence one character less
        // than the request length: 15 of 16.
        if (!readLine(name, scan::kScanRequestLength - 1, false, &line))
            return false;
        if (std::memcmp(line, expected, scan::kScanRequestLength - 1) == 0)
            return true;
        const std::size_t echoLength = scan::kScanRequestLength - 1;
        const std::string got = quote(line, echoLength);
        const std::string want = quote(reinterpret_cast<const uint8_t *>(expected), echoLength);
        // True if the echo differs in the two digits at 13 and 14 alone. The echo is 15
        // characters, so the second comparison covers 15 - 13 - 2 = 0 bytes and the first one
        // decides.
        const bool fieldOnly =
            std::memcmp(line, expected, kScansRemainingOffset) == 0 &&
            std::memcmp(line + kScansRemainingOffset + 2, expected + kScansRemainingOffset + 2,
                        echoLength - kScansRemainingOffset - 2) == 0;
        if (fieldOnly)
            return fail(
                start + kScansRemainingOffset,
                name + ": scans-remaining field " + quote(line + kScansRemainingOffset, 2) +
                    ", expected " +
                    quote(reinterpret_cast<const uint8_t *>(expected) + kScansRemainingOffset, 2) +
                    " (echo " + got + ")");
        std::size_t i = 0;
        // Needs no bound: memcmp has already found a difference within the line, so the loop stops
        // there at the latest.
        while (line[i] == static_cast<uint8_t>(expected[i]))
            ++i;
        return fail(start + i, name + " " + got + " differs from " + want + " at its byte " +
                                   number(i) + " (" + describeByte(line[i]) + ", expected " +
                                   describeByte(static_cast<uint8_t>(expected[i])) + ")");
    }

    // The status line of a message. `wanted` is the status that lets the
    // reply go on ("00" or "99"); `other` is the one that must not appear
    // here. Any other two-digit code followed by the empty line is a device
    // error. Returns true to go on; false with result set (Invalid or
    // DeviceError).
    bool readStatus(const std::string &message, const char *wanted, const char *other,
                    const char *otherMeaning)
    {
        const std::size_t start = pos;
        const uint8_t *line = nullptr;
        if (!readLine(message + " status line", 2, true, &line))
            return false;
        const std::string status(reinterpret_cast<const char *>(line), 2);
        if (!isDigit(line[0]) || !isDigit(line[1]))
            return fail(start, message + " status " + quote(line, 2) + " at byte " + number(start) +
                                   " is not two digits");
        // The line after the status is left to the caller: an empty line in the acknowledgement,
        // the timestamp line in the scan.
        if (status == wanted)
            return true;
        if (status == other)
            return fail(start, message + " status \"" + status + "\" (" + otherMeaning +
                                   ") at byte " + number(start) + ", expected \"" + wanted + "\"");
        // An error status: the message must end here with its empty line.
        if (pos >= n)
            return failLength("after the " + message + " status \"" + status +
                              "\", before its empty line");
        if (p[pos] != '\n')
            return fail(pos, message + " status \"" + status + "\" at byte " + number(start) +
                                 " is not followed by the empty line (found " +
                                 describeByte(p[pos]) + " at byte " + number(pos) + ")");
        // Bytes after the empty line are not looked at, so leftovers behind a short answer do not
        // turn it into an invalid one.
        result.status = DecodeStatus::DeviceError;
        result.deviceStatus = status;
        result.errorOffset = start;
        result.error = "device error status \"" + status + "\" in the " + message;
        // False although the message is well formed: there is no scan to read on to.
        return false;
    }
};

DecodeResult Decoder::run()
{
    const uint8_t *line = nullptr;
    // The || chain stops at the first step that fails, and its order is the order of the bytes.
    // The two readStatus calls swap the wanted and the other status.
    if (!readEcho("acknowledgement echo", scan::kScanRequest) ||
        !readStatus("acknowledgement", kStatusAccepted, kStatusDataFollows, "data follows") ||
        !readEmptyLine("acknowledgement") || !readEcho("scan echo", kScanEcho) ||
        !readStatus("scan", kStatusDataFollows, kStatusAccepted, "accepted, no data"))
        return result;

    if (!readLine("timestamp line", kTimestampChars, true, &line))
        return result;
    // decodeValue masks each character to 6 bits and would quietly take one out of range, so the
    // range is checked first.
    for (int i = 0; i < kTimestampChars; ++i)
        if (!isEncodedCharacter(static_cast<char>(line[i]))) {
            // line - p turns the pointer back into an offset in the reply: the third character of
            // a timestamp line at 41 is reported at 43.
            fail(static_cast<std::size_t>(line - p) + i,
                 "timestamp line: character " + number(i + 1) + " is " + describeByte(line[i]) +
                     ", outside the encoding range '0'..'o'");
            return result;
        }
    // Held in a local until the whole reply has passed, so a failed result carries no half-filled
    // scan.
    const uint32_t timestamp = decodeValue(reinterpret_cast<const char *>(line), kTimestampChars);

    char data[kDataChars];
    for (int index = 0; index < kDataLines; ++index) {
        const std::string name = "data line " + number(index + 1) + " of " + number(kDataLines);
        const std::size_t chars = static_cast<std::size_t>(dataLineChars(index));
        if (!readLine(name, chars, true, &line))
            return result;
        for (std::size_t i = 0; i < chars; ++i)
            if (!isEncodedCharacter(static_cast<char>(line[i]))) {
                fail(static_cast<std::size_t>(line - p) + i,
                     name + ": character " + number(i + 1) + " is " + describeByte(line[i]) +
                         ", outside the encoding range '0'..'o'");
                return result;
            }
        // Check characters and LFs stay behind. 35 lines of 64 and one of 43 fill the 2283
        // characters exactly, so each element is set before it is decoded.
        std::memcpy(data + index * kDataLineChars, line, chars);
    }
    if (!readEmptyLine("scan"))
        return result;
    // The layout has been read in full, so any byte left over makes the reply too long.
    if (pos != n) {
        fail(pos, "reply is " + number(n) + " bytes, expected " + number(scan::kReplyLength) +
                      ": " + number(n - pos) + (n - pos == 1 ? " byte" : " bytes") +
                      " after the empty line that ends the scan");
        return result;
    }

    result.status = DecodeStatus::Ok;
    result.error.clear();
    result.errorOffset = 0;
    result.scan.timestamp = timestamp;
    result.scan.distances.resize(kSteps);
    // Three characters make 18 bits, most significant first: "01P" is 0, 1, 32, so 1 * 64 + 32 =
    // 96.
    for (int step = 0; step < kSteps; ++step)
        result.scan.distances[static_cast<std::size_t>(step)] =
            decodeValue(data + step * kCharsPerDistance, kCharsPerDistance);
    return result;
}

// Head of a message at `start`: an echo line of 1..kMaxEchoChars
// characters and a status line of two digits, a character and LF.
enum class Head { Incomplete, NotStatus, Status };
constexpr std::size_t kMaxEchoChars = 64;

Head readHead(const uint8_t *p, std::size_t n, std::size_t start, std::string *status,
              std::size_t *after)
{
    std::size_t q = start;
    while (q < n && q - start <= kMaxEchoChars && p[q] != '\n')
        ++q;
    if (q >= n)
        return q - start <= kMaxEchoChars ? Head::Incomplete : Head::NotStatus;
    if (p[q] != '\n' || q == start)
        return Head::NotStatus;
    const std::size_t s = q + 1; // status line
    if (n < s + 4) {
        // The status line is not all there yet, but a non-digit among the bytes present already
        // rules it out.
        for (std::size_t i = s; i < n && i < s + 2; ++i)
            if (!isDigit(p[i]))
                return Head::NotStatus;
        return Head::Incomplete;
    }
    // The byte at s + 2, the check character, is passed over untested.
    if (!isDigit(p[s]) || !isDigit(p[s + 1]) || p[s + 3] != '\n')
        return Head::NotStatus;
    // The two outputs are written for Head::Status alone; `after` is the offset just past the
    // status line's LF.
    status->assign(reinterpret_cast<const char *>(p + s), 2);
    *after = s + 4;
    return Head::Status;
}

} // namespace

DecodeResult decodeReply(const uint8_t *bytes, std::size_t length)
{
    return Decoder(bytes, length).run();
}

DecodeResult decodeReply(const std::string &bytes)
{
    // The size goes along, so zero bytes inside the string do not cut the reply short.
    return decodeReply(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

bool isCompleteErrorReply(const uint8_t *bytes, std::size_t length)
{
    if (!bytes)
        return false;
    std::size_t start = 0;
    // The first pass reads the acknowledgement, the second the scan message, reached just after an
    // "00" with its empty line. For the scan request the first status line is at 16, after is 20
    // and the second pass starts at 21.
    for (int message = 0; message < 2; ++message) {
        std::string status;
        std::size_t after = 0;
        if (readHead(bytes, length, start, &status, &after) != Head::Status)
            return false;
        if (after >= length || bytes[after] != '\n')
            return false; // no empty line (yet), or a message that goes on
        // Data follows, so this is no short answer, in whichever message the status stands.
        if (status == kStatusDataFollows)
            return false;
        if (status != kStatusAccepted)
            return true;
        if (message == 1)
            return false; // "00" in the scan message: not an error status
        start = after + 1;
    }
    return false;
}

bool isCompleteErrorReply(const std::string &bytes)
{
    return isCompleteErrorReply(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

} // namespace wire
