// SPDX-License-Identifier: MIT
// What the live view shows of a run, handed from the polling loop's thread
// to the window's: the newest scan and the run's figures. A scan replaces
// the one before it whether or not that one was ever shown, so the loop
// never waits for the drawing and nothing queues up behind it.
#ifndef TALVEN_HOST_VIEW_LIVE_FEED_H
#define TALVEN_HOST_VIEW_LIVE_FEED_H

#include "host_run/exchange.h"
#include "host_run/failure.h"
#include "wire/reply_format.h"

#include <mutex>
#include <string>

namespace view {

enum class LinkState {
    Connecting,   // no scan yet
    Connected,    // scans come in
    Reconnecting, // after a failed exchange
};

struct LiveFigures {
    int scansDone = 0;
    int scansFailed = 0;
    double lastExchangeMs = 0; // of the newest scan
    std::string lastFailure;
    LinkState link = LinkState::Connecting;
    // The wait the loop reported last, since the last scan or failure.
    std::string waitingFor; // empty: none
    int waitedMs = 0;
    int waitLimitMs = 0;
    bool runEnded = false;
    std::string ending;   // how the run ended, once it has
    double runRateHz = 0; // then: the scans done over the run's time
};

class LiveFeed {
public:
    // The loop's side.
    void scanTaken(int scanNumber, const host_run::ExchangeResult &result);
    void exchangeFailed(const host_run::Failure &failure);
    void waiting(const std::string &what, int waitedMs, int limitMs);
    void runEnded(const std::string &ending, double runRateHz);

    // The window's side.
    int newestScanNumber() const; // 0 before the first scan
    // Copies the newest scan when it is newer than scan `shown`.
    bool takeNewer(int shown, wire::Scan *scan, int *scanNumber) const;
    LiveFigures figures() const;

private:
    mutable std::mutex mutex;
    wire::Scan newest;
    int newestNumber = 0;
    LiveFigures current;
};

} // namespace view

#endif
