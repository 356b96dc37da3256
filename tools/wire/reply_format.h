// SPDX-License-Identifier: MIT
// The range finder's answer to the scan request, as the simulator writes it
// and talven-host reads it back out of the registers. Host-side only: the
// driver never looks inside a reply.
//
// The reply to kScanRequest is kReplyLength (2403) bytes, two messages back
// to back, each ended by an empty line:
//
//   offset  bytes  content
//        0     16  echo of the request          "MD0000076001101\n"
//       16      4  acknowledgement status line  "00P\n"
//       20      1  empty line                   "\n"
//       21     16  scan echo, 0 scans remaining "MD0000076001100\n"
//       37      4  scan status line             "99b\n"
//       41      6  timestamp line               4 characters, check, LF
//       47   2355  36 data lines                35 x (64 + check + LF),
//                                               1 x (43 + check + LF)
//     2402      1  empty line                   "\n"
//
// Every character of the timestamp and of the data carries 6 bits as
// value + 0x30. A line's check character is the sum of the line's bytes
// before it, & 0x3F, + 0x30. The 761 distances are 3 characters each, read
// from the data lines joined together (a distance may straddle two lines).
//
// A reply that carries an error status is short: the echo, a status line
// with a two-digit code other than "00" and "99" and its check character,
// and an empty line. The device sends it instead of the acknowledgement
// (command refused) or, after an "00" acknowledgement, instead of the scan.
#ifndef TALVEN_WIRE_REPLY_FORMAT_H
#define TALVEN_WIRE_REPLY_FORMAT_H

#include "scan/scan_request.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wire {

constexpr int kSteps = 761;
constexpr uint32_t kMinDistance = 20; // below: the step has no valid measurement

// The echo at the head of the scan message: the request with its
// scans-remaining field (bytes 13-14) at "00".
constexpr char kScanEcho[] = "MD0000076001100\n";
constexpr int kScansRemainingOffset = 13; // within an echo line, 2 digits

constexpr char kStatusAccepted[] = "00";    // acknowledgement: command accepted
constexpr char kStatusDataFollows[] = "99"; // scan: data follows

// The layout of a good reply (see the table above).
constexpr int kAckLength = 21;
constexpr int kScanMessageOffset = kAckLength;                      // 21
constexpr int kScanMessageLength = scan::kReplyLength - kAckLength; // 2382
constexpr int kTimestampLineOffset = kScanMessageOffset + 16 + 4;   // 41
constexpr int kTimestampChars = 4;
constexpr int kDataOffset = kTimestampLineOffset + kTimestampChars + 2; // 47
constexpr int kCharsPerDistance = 3;
constexpr int kDataChars = kSteps * kCharsPerDistance; // 2283
constexpr int kDataLineChars = 64;                     // data characters in a full line
constexpr int kDataLines = (kDataChars + kDataLineChars - 1) / kDataLineChars;     // 36
constexpr int kLastDataLineChars = kDataChars - (kDataLines - 1) * kDataLineChars; // 43
constexpr uint32_t kMaxDistance = (1u << 18) - 1;   // 3 characters, 18 bits
constexpr uint32_t kTimestampMask = (1u << 24) - 1; // 4 characters, 24 bits

static_assert(kDataLines == 36 && kLastDataLineChars == 43, "data line layout");
static_assert(kDataOffset + (kDataLines - 1) * (kDataLineChars + 2) + kLastDataLineChars + 2 + 1 ==
                  scan::kReplyLength,
              "the layout adds up to the reply length");

// Byte offset of data line `index` (0-based) in a good reply, and the
// number of data characters it carries.
constexpr int dataLineOffset(int index) { return kDataOffset + index * (kDataLineChars + 2); }
constexpr int dataLineChars(int index)
{
    return index == kDataLines - 1 ? kLastDataLineChars : kDataLineChars;
}

// Byte offset in a good reply of character `position` (0..kDataChars-1)
// of the joined data; the three characters of step s are at 3s, 3s+1, 3s+2.
constexpr int dataCharOffset(int position)
{
    return dataLineOffset(position / kDataLineChars) + position % kDataLineChars;
}

struct Scan {
    uint32_t timestamp = 0;          // milliseconds, 24 bits, wrapping
    std::vector<uint32_t> distances; // kSteps values in millimetres
};

// False for the values below kMinDistance, which mean "no valid
// measurement at this step" and are never drawn or counted as points.
inline bool isValidDistance(uint32_t value) { return value >= kMinDistance; }

enum class DecodeStatus { Ok, Invalid, DeviceError };

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Invalid;
    std::string error;           // what was wrong and where; empty when Ok.
                                 // For DeviceError: which message carried the
                                 // status, e.g. "device error status \"50\" in
                                 // the acknowledgement"
    std::string deviceStatus;    // the two status digits when DeviceError
    Scan scan;                   // filled when Ok
    std::size_t errorOffset = 0; // byte offset of the problem (Invalid,
                                 // DeviceError: the status line)
};

// "Ok", "Invalid", "DeviceError".
const char *decodeStatusName(DecodeStatus status);

// Check character of a line: sum of its bytes & 0x3F, + 0x30.
char checkCharacter(const char *line, std::size_t length);

// 6-bit character encoding: each character is value + 0x30, most
// significant first. encodeValue writes `count` characters of the low
// 6*count bits of `value`; decodeValue reads `count` characters (it does
// not check their range: see isEncodedCharacter).
void encodeValue(uint32_t value, int count, char *out);
uint32_t decodeValue(const char *chars, int count);
inline bool isEncodedCharacter(char c)
{
    return static_cast<unsigned char>(c) >= 0x30 && static_cast<unsigned char>(c) <= 0x6F;
}

// Validates everything: both echoes, both status codes, every check
// character, the line lengths and the total. Never reads outside
// [bytes, bytes + length).
//
// - Ok: a well-formed kReplyLength reply; scan holds the timestamp and the
//   kSteps values as sent (values below kMinDistance included).
// - DeviceError: `bytes` begin with a complete, well-formed error reply
//   (isCompleteErrorReply), whatever follows it (a host that reads the
//   reply back from its registers sees stale bytes after a short answer);
//   deviceStatus holds the two digits.
// - Invalid: anything else; error says what and where, e.g.
//   "data line 7 of 36: check character 'X', expected 'Y'". Data lines are
//   numbered from 1.
DecodeResult decodeReply(const uint8_t *bytes, std::size_t length);
DecodeResult decodeReply(const std::string &bytes);

// True once `bytes` already hold a complete answer that carries an error
// status (echo, status line, empty line), so a collector can stop waiting
// for the full reply length. Recognised: an error status in place of the
// acknowledgement's "00" (byte 16 of an answer to the scan request), or an
// "00" acknowledgement followed by a scan message whose status is not "99"
// (byte 37). An echo is any line of 1 to 64 characters, so the answer to
// an unknown request counts too. A status is two decimal digits, not "00"
// or "99"; its check character is not verified here (decodeReply does), so
// that a damaged short answer is reported as invalid rather than waited for
// until a timeout.
bool isCompleteErrorReply(const uint8_t *bytes, std::size_t length);
bool isCompleteErrorReply(const std::string &bytes);

// The full 2403-byte reply for a scan. Distances are clamped to 18 bits
// (kMaxDistance), the timestamp masked to 24 bits; missing steps (fewer
// than kSteps distances) are sent as 0, extra ones are ignored.
std::string encodeReply(const Scan &scan);

// Echo, status line with its check character, empty line. The echo is
// written as given, with a line feed added if it does not end with one;
// `status` is the two status characters.
std::string encodeStatusReply(const std::string &echoLine, const std::string &status);

} // namespace wire

#endif
