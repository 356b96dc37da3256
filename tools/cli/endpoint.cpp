// SPDX-License-Identifier: MIT
#include "cli/endpoint.h"

#include "cli/numbers.h"

namespace cli {

std::string endpointText(const std::string &host, uint16_t port)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string unbracketed(const std::string &host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::optional<Endpoint> HostAndPort::read(const std::string &text) const
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string host = unbracketed(text.substr(0, colon));
    const std::optional<long long> port = WholeNumber{1, 65535}.read(text.substr(colon + 1));
    if (host.empty() || host.find_first_of(" \t\r\n[]") != std::string::npos || !port)
        return std::nullopt;
    return Endpoint{host, static_cast<uint16_t>(*port)};
}

std::string HostAndPort::needs() const
{
    return "HOST:PORT or [IPV6]:PORT with a port from 1 to 65535";
}

std::optional<std::string> ListenAddress::read(const std::string &text) const
{
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string ListenAddress::needs() const { return "an address (IPv6 plain or in brackets)"; }

} // namespace cli
