// SPDX-License-Identifier: MIT
// Where --serve listens: [ADDRESS:]PORT, this machine alone (127.0.0.1)
// unless an address is given.
#ifndef TALVEN_SERVE_SERVE_ENDPOINT_H
#define TALVEN_SERVE_SERVE_ENDPOINT_H

#include <cstdint>
#include <optional>
#include <string>

namespace serve {

constexpr char kLoopbackAddress[] = "127.0.0.1";

struct ServeEndpoint {
    std::string address = kLoopbackAddress; // numeric, IPv6 without brackets
    uint16_t port = 0;                      // 0: any free one
};

// PORT, ADDRESS:PORT or [IPV6]:PORT, the port from 0 to 65535. The address
// is taken as given: the server says at its start whether it is one of
// this machine's.
struct ServeEndpointText {
    std::optional<ServeEndpoint> read(const std::string &text) const;
    std::string needs() const;
};

} // namespace serve

#endif
