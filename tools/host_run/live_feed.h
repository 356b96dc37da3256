// SPDX-License-Identifier: MIT
// What a live view of a run shows (the window of --view, the page of
// --serve), handed from the polling loop's thread to the view's: the
// newest scan and the run's figures. A scan replaces the one before it
// whether or not that one was ever shown, so the loop never waits for a
// view, and nothing queues up behind a slow one.
#ifndef TALVEN_HOST_RUN_LIVE_FEED_H
#define TALVEN_HOST_RUN_LIVE_FEED_H

#include "host_run/exchange.h"
#include "host_run/failure.h"
#include "host_run/scan_loop.h"
#include "wire/reply_format.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace host_run {

enum class LinkState {
    Connecting,   // no scan yet
    Connected,    // scans come in
    Reconnecting, // after a failed exchange
};

struct LiveFigures {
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

    // The scans done over the run's time, once the loop has ended.
    double runRateHz() const { return elapsedSeconds > 0 ? scansDone / elapsedSeconds : 0.0; }
};

class LiveFeed {
public:
    // The loop's side.
    void scanTaken(int scanNumber, const ExchangeResult &result);
    void exchangeFailed(const Failure &failure);
    void waiting(const std::string &what, int waitedMs, int limitMs);
    void loopEnded(const std::string &ending, double elapsedSeconds);
    // The run's, once every output is written: how it ended, for good.
    void runEnded(const std::string &ending, int exitCode);

    // The view's side.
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

// The loop's events, told to `feed` as well as to whoever heard them
// before; the feed hears of the end before the run says it anywhere else.
LoopEvents feeding(const LoopEvents &events, LiveFeed &feed);

// How a loop came to its end, in a few words: "all scans taken".
std::string loopEnding(const LoopOutcome &outcome);

} // namespace host_run

#endif
