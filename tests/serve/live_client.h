// SPDX-License-Identifier: MIT
// A client of talven-host --serve as the tests need one: a plain TCP
// connection to 127.0.0.1 that sends what it is given, reads what comes
// when asked (every read bounded in time) and takes the server's
// WebSocket frames apart, or reads nothing at all.
#ifndef TALVEN_TESTS_SERVE_LIVE_CLIENT_H
#define TALVEN_TESTS_SERVE_LIVE_CLIENT_H

#include <cstdint>
#include <optional>
#include <string>

namespace servetest {

// The request for the page, and the WebSocket's, from `origin`.
std::string pageRequest(uint16_t port);
std::string liveRequest(uint16_t port, const std::string &origin);
std::string pageOrigin(uint16_t port); // "http://127.0.0.1:PORT"

// The status of an HTTP response's head; 0 for none.
int statusOf(const std::string &head);

struct Frame {
    int opcode = 0; // 1 text, 2 binary, 8 close
    std::string payload;
};

class LiveClient {
public:
    // `receiveBuffer` above 0 shrinks the socket's receive buffer: a client
    // that stops reading then holds back the server's writes at once.
    explicit LiveClient(uint16_t port, int receiveBuffer = 0);
    ~LiveClient();

    LiveClient(const LiveClient &) = delete;
    LiveClient &operator=(const LiveClient &) = delete;

    bool connected() const { return fd >= 0; }
    bool send(const std::string &bytes);
    // The response's head, up to its blank line; empty if none came in time.
    std::string head(int ms);
    // The next WebSocket frame from the server, if one comes in time.
    std::optional<Frame> frame(int ms);
    // Whether the server closes the connection within `ms`, whatever it
    // sends before.
    bool closedWithin(int ms);
    // What is left unread of what came.
    const std::string &unread() const { return buffered; }

private:
    // At least `size` bytes buffered; false when they did not come in time.
    bool fill(std::size_t size, int ms);

    int fd = -1;
    std::string buffered;
    bool ended = false; // the server closed
};

} // namespace servetest

#endif
