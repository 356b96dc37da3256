// The range finder's answer to the scan request, as the simulator writes it
// and talven-host reads it back out of the registers. Host-side only: the
// driver never looks inside a reply.
#ifndef TALVEN_WIRE_REPLY_FORMAT_H
#define TALVEN_WIRE_REPLY_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wire {

constexpr char kScanRequest[] = "MD0000076001101\n";
constexpr int kScanRequestLength = 16;
constexpr int kReplyLength = 2403;
constexpr int kSteps = 761;
constexpr uint32_t kMinDistance = 20; // below: the step has no valid measurement

struct Scan {
    uint32_t timestamp = 0;           // milliseconds, 24 bits, wrapping
    std::vector<uint32_t> distances;  // kSteps values in millimetres
};

enum class DecodeStatus { Ok, Invalid, DeviceError };

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Invalid;
    std::string error;        // what was wrong and where; empty when Ok
    std::string deviceStatus; // the two status digits when DeviceError
    Scan scan;                // filled when Ok
};

// Check character of a line: sum of its bytes & 0x3F, + 0x30.
char checkCharacter(const char *line, std::size_t length);

// Validates everything: both echoes, both status codes, every check
// character, the line lengths and the total.
DecodeResult decodeReply(const uint8_t *bytes, std::size_t length);

// True once `bytes` already hold a complete answer that carries an error
// status (echo, status line, empty line), so a collector can stop waiting
// for the full reply length.
bool isCompleteErrorReply(const uint8_t *bytes, std::size_t length);

// The full 2403-byte reply for a scan (distances clamped to 18 bits).
std::string encodeReply(const Scan &scan);

// Echo, status line with its check character, empty line.
std::string encodeStatusReply(const std::string &echoLine, const std::string &status);

} // namespace wire

#endif
