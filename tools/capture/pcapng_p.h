// SPDX-License-Identifier: MIT
// The parts of pcapng that are read and written here: the block types and
// options, as the format's description numbers them.
#ifndef TALVEN_CAPTURE_PCAPNG_H
#define TALVEN_CAPTURE_PCAPNG_H

#include <cstdint>
#include <string>
#include <vector>

namespace capture {
namespace pcapng {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 1;
constexpr uint32_t kObsoletePacket = 2;
constexpr uint32_t kSimplePacket = 3;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr uint16_t kEndOfOptions = 0;
constexpr uint16_t kComment = 1;
constexpr uint16_t kUserApplication = 4; // in a section header
constexpr uint16_t kTimeResolution = 9;  // in an interface description
constexpr uint16_t kTimeOffset = 14;     // in an interface description

// A section header naming the application that wrote the file, with a
// comment, and its one interface, in this machine's byte order.
std::vector<uint8_t> fileStart(const std::string &application, const std::string &comment,
                               uint16_t linkType, uint32_t snapLength);
// An enhanced packet block on that interface, its time in microseconds
// since the epoch (the interface's default resolution).
std::vector<uint8_t> packetBlock(uint64_t microseconds, const uint8_t *bytes, uint32_t length);

} // namespace pcapng
} // namespace capture

#endif
