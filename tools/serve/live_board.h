// SPDX-License-Identifier: MIT
// What the page shows of a run, handed from the polling loop's thread to
// the server's: the newest scan and the run's figures. A scan replaces the
// one before it whether or not any client saw that one, so the loop never
// waits for the server, and nothing queues up behind a slow client.
#ifndef TALVEN_SERVE_LIVE_BOARD_H
#define TALVEN_SERVE_LIVE_BOARD_H

#include "host_run/exchange.h"
#include "host_run/failure.h"
#include "wire/reply_format.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace serve {

enum class LinkState {
    Connecting,   // no scan yet
    Connected,    // scans come in
    Reconnecting, // after a failed exchange
};

struct BoardFigures {
    int scansDone = 0;
    int scansFailed = 0;
    std::map<std::string, int> failuresByKind; // "timeout" -> 2
    double lastExchangeMs = 0;                 // of the newest scan
    std::string lastFailure;
    LinkState link = LinkState::Connecting;
    // The wait the loop reported last, since the last scan or failure.
    std::string waitingFor; // empty: none
    int waitedMs = 0;
    int waitLimitMs = 0;
    // Once the loop has ended: how, and after how long.
    bool loopEnded = false;
    std::string ending;
    double elapsedSeconds = 0;
    // Once the run is summed up: its exit code.
    std::optional<int> exitCode;
};

class LiveBoard {
public:
    // The loop's side.
    void scanTaken(int scanNumber, const host_run::ExchangeResult &result);
    void exchangeFailed(const host_run::Failure &failure);
    void waiting(const std::string &what, int waitedMs, int limitMs);
    void loopEnded(const std::string &ending, double elapsedSeconds);
    // The run's, once every output is written: how it ended, for good.
    void runEnded(const std::string &ending, int exitCode);

    // The server's side: copies the newest scan when it is newer than
    // scan `shown`.
    bool takeNewer(int shown, wire::Scan *scan, int *scanNumber) const;
    BoardFigures figures() const;

private:
    mutable std::mutex mutex;
    wire::Scan newest;
    int newestNumber = 0;
    BoardFigures current;
};

} // namespace serve

#endif
