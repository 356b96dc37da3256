// SPDX-License-Identifier: MIT
// Endpoints as the tools write and take them: HOST:PORT, and [ADDRESS]:PORT
// for an IPv6 address.
#ifndef TALVEN_CLI_ENDPOINT_H
#define TALVEN_CLI_ENDPOINT_H

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

struct Endpoint {
    std::string host; // a name, or an address without brackets
    uint16_t port = 0;
};

// HOST:PORT, or [HOST]:PORT when the host is an IPv6 address.
std::string endpointText(const std::string &host, uint16_t port);

// A host as it may be given, an IPv6 address in brackets or not ("::1",
// "[::1]"): the name to resolve, without the brackets.
std::string unbracketed(const std::string &host);

// HOST:PORT or [IPV6]:PORT with a port from 1 to 65535; the host is handed
// to the resolver as is, so it only has to be there, without blanks or
// brackets of its own.
struct HostAndPort {
    std::optional<Endpoint> read(const std::string &text) const;
    std::string needs() const;
};

// An address to listen on, as the simulator takes it: a host name or a
// numeric address, IPv6 plain or in brackets, kept as given.
struct ListenAddress {
    std::optional<std::string> read(const std::string &text) const;
    std::string needs() const;
};

} // namespace cli

#endif
