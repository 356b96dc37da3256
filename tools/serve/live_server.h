// SPDX-License-Identifier: MIT
// talven-host --serve: the live view as a page, over HTTP and a WebSocket,
// on a thread of its own. Read-only: it serves the page and the scans and
// takes nothing. Each client gets the newest scan and figures when it can
// take them, at most kFramesPerSecond times a second; one that reads
// slowly, or not at all, misses scans, and the loop never waits for it.
#ifndef TALVEN_SERVE_LIVE_SERVER_H
#define TALVEN_SERVE_LIVE_SERVER_H

#include "host_run/live_feed.h"
#include "serve/live_frames.h"
#include "serve/serve_endpoint.h"

#include <cstdint>
#include <memory>
#include <string>

namespace serve {

constexpr int kFramesPerSecond = 25; // an eye needs no more
constexpr int kMostConnections = 64;

class LiveServer {
public:
    // Listening and serving what `board` holds; null, with `error` saying
    // why, when it cannot listen there.
    static std::unique_ptr<LiveServer> start(const ServeEndpoint &at, const PageSettings &page,
                                             const host_run::LiveFeed &board, std::string *error);
    // Sends each client what the board holds by now, the end of the run
    // once it is on it, closes every connection and stops, within a second.
    ~LiveServer();

    LiveServer(const LiveServer &) = delete;
    LiveServer &operator=(const LiveServer &) = delete;

    // "http://127.0.0.1:8080/", the port the one listened on.
    std::string url() const;
    uint16_t port() const;
    // Listening on more than the loopback address.
    bool openToNetwork() const;

    class Hub;

private:
    explicit LiveServer(std::unique_ptr<Hub> hub);

    std::unique_ptr<Hub> hub;
};

} // namespace serve

#endif
