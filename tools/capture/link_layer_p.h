// SPDX-License-Identifier: MIT
// Where the IP packet starts in a captured frame of each link type.
#ifndef TALVEN_CAPTURE_LINK_LAYER_H
#define TALVEN_CAPTURE_LINK_LAYER_H

#include "capture/tcp_reassembly.h"

#include <cstddef>
#include <cstdint>

namespace capture {

struct IpPacket {
    IpVersion version = IpVersion::None;
    const uint8_t *bytes = nullptr;
    std::size_t length = 0;
};

// True for the link types read, as capture files number them (LINKTYPE_
// values): Ethernet, Linux cooked v1 and v2, raw IP.
bool isSupportedLinkType(int linkType);

// The IP packet inside `frame`; version None when there is none (another
// protocol, or too short).
IpPacket ipPacketOf(int linkType, const uint8_t *frame, std::size_t length);

} // namespace capture

#endif
