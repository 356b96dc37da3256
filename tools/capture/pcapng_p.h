// SPDX-License-Identifier: MIT
// The parts of pcapng that are read here: the block types and options,
// as the format's description numbers them.
#ifndef TALVEN_CAPTURE_PCAPNG_H
#define TALVEN_CAPTURE_PCAPNG_H

#include <cstdint>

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

} // namespace pcapng
} // namespace capture

#endif
