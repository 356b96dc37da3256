// SPDX-License-Identifier: MIT
// A plain blocking client socket for the simulator tests. Every wait is
// bounded in time (and every loop, through the time bound, in count).
#ifndef TALVEN_TESTS_SIM_CLIENT_H
#define TALVEN_TESTS_SIM_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace simtest {

using Clock = std::chrono::steady_clock;

struct Received {
    std::string bytes;
    bool closed = false; // end of stream or a connection error
    int reads = 0;       // recv calls that returned data
};

class Client {
public:
    Client() = default;
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    ~Client() { close(); }

    // `address` is numeric: IPv4, or IPv6 such as "::1".
    bool connectTo(uint16_t port, const char *address = "127.0.0.1")
    {
        close();
        sockaddr_storage to;
        std::memset(&to, 0, sizeof to);
        socklen_t length = sizeof(sockaddr_in);
        sockaddr_in *in = reinterpret_cast<sockaddr_in *>(&to);
        sockaddr_in6 *in6 = reinterpret_cast<sockaddr_in6 *>(&to);
        if (::inet_pton(AF_INET, address, &in->sin_addr) == 1) {
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
        } else if (::inet_pton(AF_INET6, address, &in6->sin6_addr) == 1) {
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            length = sizeof(sockaddr_in6);
        } else {
            return false;
        }
        fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), length) != 0) {
            close();
            return false;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }

    bool send(const std::string &bytes)
    {
        std::size_t at = 0;
        for (int tries = 0; at < bytes.size() && tries < 1000; ++tries) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return at == bytes.size();
    }

    // Reads until `want` bytes arrived, the peer closed, `stop` says the
    // bytes are enough, or `timeoutMs` passed.
    template <typename Stop> Received read(std::size_t want, int timeoutMs, Stop stop)
    {
        Received r;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char chunk[4096];
        while (r.bytes.size() < want && !stop(r.bytes)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                break;
            pollfd p = {fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const std::size_t room = std::min(sizeof chunk, want - r.bytes.size());
            const ssize_t n = ::recv(fd, chunk, room, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                r.closed = true;
                break;
            }
            r.bytes.append(chunk, static_cast<std::size_t>(n));
            ++r.reads;
        }
        return r;
    }

    Received read(std::size_t want, int timeoutMs)
    {
        return read(want, timeoutMs, [](const std::string &) { return false; });
    }

    // After the wanted bytes: true when the peer closes within timeoutMs.
    bool closesWithin(int timeoutMs)
    {
        const Received r = read(1, timeoutMs);
        return r.closed && r.bytes.empty();
    }

    void close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    int fd = -1;
};

// Waits up to timeoutMs for `condition` to hold, polling every 2 ms.
template <typename Condition> bool eventually(Condition condition, int timeoutMs = 2000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        ::usleep(2000);
    }
    return true;
}

} // namespace simtest

#endif
