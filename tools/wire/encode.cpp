// SPDX-License-Identifier: MIT
// The reply as the range finder writes it: character encoding, check
// characters, the two messages.
#include "wire/reply_format.h"

namespace wire {

char checkCharacter(const char *line, std::size_t length)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += static_cast<unsigned char>(line[i]);
    return static_cast<char>((sum & 0x3F) + 0x30);
}

void encodeValue(uint32_t value, int count, char *out)
{
    for (int i = 0; i < count; ++i) {
        // From 7 characters on the leading ones lie above the value's 32
        // bits: they encode 0, as shifting by 32 or more is undefined.
        const int shift = 6 * (count - 1 - i);
        const uint32_t bits = shift < 32 ? (value >> shift) & 0x3F : 0;
        out[i] = static_cast<char>(bits + 0x30);
    }
}

uint32_t decodeValue(const char *chars, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 6) | ((static_cast<unsigned char>(chars[i]) - 0x30u) & 0x3F);
    return value;
}

namespace {

// Appends `text` (a line without its check character), its check
// character and a line feed.
void appendCheckedLine(std::string *out, const char *text, std::size_t length)
{
    out->append(text, length);
    out->push_back(checkCharacter(text, length));
    out->push_back('\n');
}

} // namespace

std::string encodeStatusReply(const std::string &echoLine, const std::string &status)
{
    std::string out = echoLine;
    if (out.empty() || out.back() != '\n')
        out.push_back('\n');
    appendCheckedLine(&out, status.data(), status.size());
    out.push_back('\n');
    return out;
}

std::string encodeReply(const Scan &scan)
{
    std::string out;
    out.reserve(scan::kReplyLength);

    // Acknowledgement.
    out.append(scan::kScanRequest, scan::kScanRequestLength);
    appendCheckedLine(&out, kStatusAccepted, 2);
    out.push_back('\n');

    // Scan: echo, status, timestamp.
    out.append(kScanEcho, scan::kScanRequestLength);
    appendCheckedLine(&out, kStatusDataFollows, 2);
    char stamp[kTimestampChars];
    encodeValue(scan.timestamp & kTimestampMask, kTimestampChars, stamp);
    appendCheckedLine(&out, stamp, kTimestampChars);

    // Data: all distances joined, then cut into lines.
    char data[kDataChars];
    for (int step = 0; step < kSteps; ++step) {
        uint32_t value = static_cast<std::size_t>(step) < scan.distances.size()
                             ? scan.distances[static_cast<std::size_t>(step)]
                             : 0;
        if (value > kMaxDistance)
            value = kMaxDistance;
        encodeValue(value, kCharsPerDistance, data + step * kCharsPerDistance);
    }
    for (int line = 0; line < kDataLines; ++line)
        appendCheckedLine(&out, data + line * kDataLineChars,
                          static_cast<std::size_t>(dataLineChars(line)));
    out.push_back('\n');
    return out;
}

} // namespace wire
