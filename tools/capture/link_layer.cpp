// SPDX-License-Identifier: MIT
#include "capture/link_layer_p.h"

namespace capture {

namespace {

// The file's numbers; libpcap's DLT_ values differ for raw IP.
constexpr int kEthernet = 1;
constexpr int kRawOld = 12; // what some writers put for raw IP
constexpr int kRawOldBsd = 14;
constexpr int kRaw = 101;
constexpr int kCookedV1 = 113;
constexpr int kIpv4 = 228;
constexpr int kIpv6 = 229;
constexpr int kCookedV2 = 276;

// EtherTypes, compared with what bigEndian16() yields, whatever the byte order of this machine.
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr uint16_t kEtherTypeVlan = 0x8100;
constexpr uint16_t kEtherTypeQinQ = 0x88A8;
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kVlanTag = 4;
constexpr std::size_t kCookedV1Header = 16; // protocol at 14
constexpr std::size_t kCookedV2Header = 20; // protocol at 0

uint16_t bigEndian16(const uint8_t *bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Points into `frame` without copying, so the result lasts no longer than the frame. The length
// runs to the frame's end and so counts any padding after the packet: a 40-byte packet in a
// 60-byte Ethernet frame gives 60 - 14 = 46.
IpPacket packetAt(IpVersion version, const uint8_t *frame, std::size_t length, std::size_t offset)
{
    IpPacket packet;
    // A frame that ends with its link header holds no packet; this also keeps the subtraction
    // below from wrapping.
    if (offset >= length)
        return packet;
    packet.version = version;
    packet.bytes = frame + offset;
    packet.length = length - offset;
    return packet;
}

IpPacket byEtherType(uint16_t type, const uint8_t *frame, std::size_t length, std::size_t offset)
{
    if (type == kEtherTypeIpv4)
        return packetAt(IpVersion::V4, frame, length, offset);
    if (type == kEtherTypeIpv6)
        return packetAt(IpVersion::V6, frame, length, offset);
    return {};
}

} // namespace

// Has to list the same types as the switch in ipPacketOf(): one accepted here without a case there
// would give version None for each of its frames.
bool isSupportedLinkType(int linkType)
{
    switch (linkType) {
    case kEthernet:
    case kCookedV1:
    case kCookedV2:
    case kRawOld:
    case kRawOldBsd:
    case kRaw:
    case kIpv4:
    case kIpv6: return true;
    default: return false;
    }
}

IpPacket ipPacketOf(int linkType, const uint8_t *frame, std::size_t length)
{
    switch (linkType) {
    case kEthernet: {
        std::size_t offset = kEthernetHeader;
        if (length < offset)
            return {};
        // The type is the last field before `offset`, here at bytes 12 and 13. Each VLAN tag moves
        // both by 4: with one tag the type is at 16 and the packet at 18, with two at 20 and 22.
        uint16_t type = bigEndian16(frame + offset - 2);
        // The length check keeps the next type inside the frame. When a tag is cut off, the type
        // stays a VLAN one and byEtherType() answers None.
        while ((type == kEtherTypeVlan || type == kEtherTypeQinQ) && length >= offset + kVlanTag) {
            offset += kVlanTag;
            type = bigEndian16(frame + offset - 2);
        }
        return byEtherType(type, frame, length, offset);
    }
    case kCookedV1:
        if (length < kCookedV1Header)
            return {};
        return byEtherType(bigEndian16(frame + 14), frame, length, kCookedV1Header);
    case kCookedV2:
        if (length < kCookedV2Header)
            return {};
        return byEtherType(bigEndian16(frame), frame, length, kCookedV2Header);
    case kRawOld:
    case kRawOldBsd:
    case kRaw:
    case kIpv4:
    case kIpv6:
        if (length == 0)
            return {};
        // The version is the first byte's upper half, 0x45 giving 4 and 0x60 giving 6. It decides
        // for the IPv4 and IPv6 link types too, so the number in the file is not relied on.
        switch (frame[0] >> 4) {
        case 4: return packetAt(IpVersion::V4, frame, length, 0);
        case 6: return packetAt(IpVersion::V6, frame, length, 0);
        default: return {};
        }
    default: return {};
    }
}

} // namespace capture
