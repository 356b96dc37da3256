// SPDX-License-Identifier: MIT
// A reply built by hand, independently of wire::encodeReply, so that the
// tests do not trust the encoder to check the decoder (or the other way
// round). The range finder's answer to the scan request is two messages,
// each ended by an empty line:
//   - the acknowledgement: the echo of the request, then the status line
//     "00" (accepted);
//   - the scan: the echo with its scans-remaining field (bytes 13-14) at
//     "00", the status line "99" (data follows), a timestamp line of 4
//     characters, then the data: the 761 distances of 3 characters each,
//     joined and cut into lines of 64 characters, the last one shorter.
// Every character of the timestamp and the data carries 6 bits as
// value + 0x30, most significant first. A status, timestamp or data line
// ends with a check character, the sum of the line's bytes before it,
// & 0x3F, + 0x30, and a line feed.
#ifndef TALVEN_TESTS_WIRE_REFERENCE_REPLY_H
#define TALVEN_TESTS_WIRE_REFERENCE_REPLY_H

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

inline char check(const std::string &line)
{
    unsigned sum = 0;
    for (unsigned char c : line)
        sum += c;
    return static_cast<char>((sum & 0x3F) + 0x30);
}

inline std::string chars(uint32_t value, int count)
{
    std::string out;
    for (int i = count - 1; i >= 0; --i)
        out += static_cast<char>(((value >> (6 * i)) & 0x3F) + 0x30);
    return out;
}

inline std::string checkedLine(const std::string &text) { return text + check(text) + "\n"; }

inline std::string acknowledgement() { return "MD0000076001101\n00P\n\n"; }

// The scan message of a reply, with its data as given (761 values).
inline std::string scanMessage(uint32_t timestamp, const std::vector<uint32_t> &distances)
{
    std::string out = "MD0000076001100\n99b\n";
    out += checkedLine(chars(timestamp, 4));
    std::string data;
    for (uint32_t d : distances)
        data += chars(d, 3);
    for (std::size_t at = 0; at < data.size(); at += 64)
        out += checkedLine(data.substr(at, 64));
    return out + "\n";
}

inline std::string reply(uint32_t timestamp, const std::vector<uint32_t> &distances)
{
    return acknowledgement() + scanMessage(timestamp, distances);
}

// A scan with something of everything: invalid values (0, 1, 19), the
// smallest valid value, large values up to the 18-bit limit.
inline std::vector<uint32_t> sampleDistances()
{
    std::vector<uint32_t> d(761);
    for (std::size_t s = 0; s < d.size(); ++s)
        d[s] = static_cast<uint32_t>((s * 7919u + 500u) % 6000u);
    d[0] = 0;
    d[1] = 1;
    d[2] = 19;
    d[3] = 20;
    d[21] = 4227;    // straddles data lines 1 and 2: '1' | '2' '3'
    d[42] = 0x3FFFF; // straddles data lines 2 and 3
    d[760] = 0x3FFFF;
    return d;
}

constexpr uint32_t kSampleTimestamp = 0x00ABCDEF;

} // namespace reference

#endif
