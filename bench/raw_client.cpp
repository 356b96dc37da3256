// SPDX-License-Identifier: MIT
// The least a host can do per scan: send the 16-byte scan request on a
// plain TCP socket and read the 2403-byte reply, with no library and no
// decoding. bench/end_to_end.sh compares talven-host with it.
//
// usage: raw_client PORT SCANS    (connects to 127.0.0.1:PORT)
// Prints "SCANS scans in SECONDS s, RATE scans/s". Each read waits at most
// 2 s; exits 1 on any failure.
#include "scan/scan_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using scan::kReplyLength;
using scan::kScanRequest;
using scan::kScanRequestLength;

const int kReadTimeoutMs = 2000;

int fail(const char *what)
{
    std::fprintf(stderr, "raw_client: %s: %s\n", what, std::strerror(errno));
    return 1;
}

bool sendAll(int fd, const char *data, int length)
{
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<int>(n);
    }
    return true;
}

bool receiveAll(int fd, char *data, int length)
{
    while (length > 0) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kReadTimeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            errno = polled == 0 ? ETIMEDOUT : errno;
            return false;
        }
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            errno = n == 0 ? ECONNRESET : errno;
            return false;
        }
        data += n;
        length -= static_cast<int>(n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const long port = argc == 3 ? std::strtol(argv[1], nullptr, 10) : 0;
    const long scans = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (port <= 0 || port > 65535 || scans <= 0) {
        std::fprintf(stderr, "usage: raw_client PORT SCANS\n");
        return 2;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return fail("connect");
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return fail("TCP_NODELAY");

    static char reply[kReplyLength];
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < scans; ++i) {
        if (!sendAll(fd, kScanRequest, kScanRequestLength))
            return fail("send");
        if (!receiveAll(fd, reply, kReplyLength))
            return fail("receive");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    std::printf("%ld scans in %.3f s, %.1f scans/s\n", scans, seconds, scans / seconds);
    return 0;
}
