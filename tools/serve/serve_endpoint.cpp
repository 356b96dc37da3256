// SPDX-License-Identifier: MIT
#include "serve/serve_endpoint.h"

#include "cli/endpoint.h"
#include "cli/numbers.h"

namespace serve {

// Splits at the last colon, so that an IPv6 address keeps its own, and reads the rest as the port;
// without a colon the whole text is the port and the address stays the default.
std::optional<ServeEndpoint> ServeEndpointText::read(const std::string &text) const
{
    const std::size_t colon = text.rfind(':');
    ServeEndpoint endpoint;
    const std::optional<long long> port =
        cli::WholeNumber{0, 65535}.read(colon == std::string::npos ? text : text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    endpoint.port = static_cast<uint16_t>(*port);
    if (colon == std::string::npos)
        return endpoint;
    endpoint.address = cli::unbracketed(text.substr(0, colon));
    // A colon with nothing before it is refused, not read as loopback.
    if (endpoint.address.empty() ||
        endpoint.address.find_first_of(" \t\r\n[]") != std::string::npos)
        return std::nullopt;
    return endpoint;
}

std::string ServeEndpointText::needs() const
{
    return "PORT, ADDRESS:PORT or [IPV6]:PORT with a port from 0 to 65535 (0: any free one)";
}

} // namespace serve
