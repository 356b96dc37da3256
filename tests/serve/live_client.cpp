// SPDX-License-Identifier: MIT
#include "live_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace servetest {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int msLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

std::string pageOrigin(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string pageRequest(uint16_t port)
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

std::string liveRequest(uint16_t port, const std::string &origin)
{
    // Host is fixed to the loopback address while Origin is the caller's, so a test can make the
    // two differ.
    return "GET /live HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: " + origin +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

int statusOf(const std::string &head)
{
    // The prefix is 9 characters and the status the next 3, so "HTTP/1.1 101" gives 101. The empty
    // string that head() returns on a timeout gives 0.
    if (head.compare(0, 9, "HTTP/1.1 ") != 0 || head.size() < 12)
        return 0;
    return std::atoi(head.substr(9, 3).c_str());
}

LiveClient::LiveClient(uint16_t port, int receiveBuffer)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Set before connect, since TCP settles its window scaling from the buffer size during the
    // handshake.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
}

LiveClient::~LiveClient()
{
    if (fd >= 0)
        ::close(fd);
}

bool LiveClient::send(const std::string &bytes)
{
    std::size_t sent = 0;
    // The kernel may take only part of the bytes, so each round goes on from where the last one
    // stopped.
    while (fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd >= 0;
}

// size is the total wanted in buffered, not an addition to it; callers pass buffered.size() + 1 to
// ask for anything more. A read may bring more than was asked for, and the surplus stays for the
// next call.
bool LiveClient::fill(std::size_t size, int ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    char chunk[65536];
    while (buffered.size() < size && !ended && fd >= 0) {
        pollfd ready{fd, POLLIN, 0};
        // Even with no time left, poll still reports data that has already arrived, so that is
        // read.
        if (::poll(&ready, 1, msLeft(deadline)) <= 0)
            return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // An error counts as a close too. What came before stays in buffered.
            ended = true;
            break;
        }
        buffered.append(chunk, static_cast<std::size_t>(n));
    }
    return buffered.size() >= size;
}

std::string LiveClient::head(int ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const std::size_t end = buffered.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string found = buffered.substr(0, end + 4);
            // Only the head is taken out; WebSocket frames that arrived along with it stay
            // buffered for frame().
            buffered.erase(0, end + 4);
            return found;
        }
        if (!fill(buffered.size() + 1, msLeft(deadline)))
            return {};
    }
}

// A server's frames are not masked: two bytes, the length's extension, the
// payload.
std::optional<Frame> LiveClient::frame(int ms)
{
    // One deadline covers all three reads. Nothing is erased until the frame is complete, so after
    // a timeout a later call starts again at the same header.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    if (!fill(2, ms))
        return std::nullopt;
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(buffered[i]); };
    std::size_t headerSize = 2;
    // The low seven bits hold a length up to 125 directly; 126 means that two more bytes hold it,
    // 127 that eight do.
    std::size_t size = byte(1) & 0x7F;
    if (size == 126)
        headerSize = 4;
    else if (size == 127)
        headerSize = 10;
    if (!fill(headerSize, msLeft(deadline)))
        return std::nullopt;
    if (headerSize > 2) {
        size = 0;
        // The extension is big-endian: bytes 01 00 give 256, and with the 4-byte header the frame
        // needs 260 bytes.
        for (std::size_t i = 2; i < headerSize; ++i)
            size = size << 8 | byte(i);
    }
    if (!fill(headerSize + size, msLeft(deadline)))
        return std::nullopt;
    // The opcode is the low four bits. The final-fragment bit is dropped, so each fragment of a
    // split message comes back as a Frame of its own.
    Frame found{byte(0) & 0x0F, buffered.substr(headerSize, size)};
    buffered.erase(0, headerSize + size);
    return found;
}

bool LiveClient::closedWithin(int ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    // The close shows only after everything sent before it has been read, so the data is read and
    // thrown away, which also keeps buffered from growing.
    while (!ended && msLeft(deadline) > 0) {
        fill(buffered.size() + 1, msLeft(deadline));
        buffered.clear();
    }
    return ended;
}

} // namespace servetest
