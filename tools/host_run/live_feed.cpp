// SPDX-License-Identifier: MIT
#include "host_run/live_feed.h"

namespace host_run {

// Scan and number change under one lock, so takeNewer cannot pair a number with another scan's
// data. Failure counts and the last failure's text stay through later scans.
void LiveFeed::scanTaken(int scanNumber, const ExchangeResult &result)
{
    const std::lock_guard<std::mutex> lock(mutex);
    newest = result.scan; // into the storage of the scan before
    newestNumber = scanNumber;
    current.scansDone = scanNumber;
    current.lastExchangeMs = result.exchangeMs;
    current.link = LinkState::Connected;
    current.waitingFor.clear();
}

// newest is left alone, so a view can go on showing the last good scan while the link reconnects.
void LiveFeed::exchangeFailed(const Failure &failure)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ++current.scansFailed;
    ++current.failuresByKind[failureName(failure.kind)];
    current.lastFailure = failure.message;
    current.link = LinkState::Reconnecting;
    current.waitingFor.clear();
}

void LiveFeed::waiting(const std::string &what, int waitedMs, int limitMs)
{
    const std::lock_guard<std::mutex> lock(mutex);
    current.waitingFor = what;
    current.waitedMs = waitedMs;
    current.waitLimitMs = limitMs;
}

void LiveFeed::loopEnded(const std::string &ending, double elapsedSeconds)
{
    const std::lock_guard<std::mutex> lock(mutex);
    current.loopEnded = true;
    current.ending = ending;
    current.elapsedSeconds = elapsedSeconds;
    current.waitingFor.clear();
}

// Sets the loopEnded flag itself, so a run whose loop never reported its end still reads as over;
// its text replaces the loop's, while elapsedSeconds stays.
void LiveFeed::runEnded(const std::string &ending, int exitCode)
{
    const std::lock_guard<std::mutex> lock(mutex);
    current.loopEnded = true;
    current.ending = ending;
    current.exitCode = exitCode;
    current.waitingFor.clear();
}

int LiveFeed::newestScanNumber() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return newestNumber;
}

// With shown at 3 and the newest at 5, scan 5 is copied and 4 is skipped; with nothing newer both
// outputs stay untouched.
bool LiveFeed::takeNewer(int shown, wire::Scan *scan, int *scanNumber) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (newestNumber <= shown)
        return false;
    *scan = newest;
    *scanNumber = newestNumber;
    return true;
}

LiveFigures LiveFeed::figures() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return current;
}

// The lambdas hold their own copy of events but only a reference to feed, so feed must outlive the
// returned events. stillFailing passes through unwrapped.
LoopEvents feeding(const LoopEvents &events, LiveFeed &feed)
{
    LoopEvents fed = events;
    fed.scanTaken = [events, &feed](int scanNumber, const ExchangeResult &result) {
        feed.scanTaken(scanNumber, result);
        // The earlier listener's answer is handed back, because false ends the run.
        return events.scanTaken(scanNumber, result);
    };
    fed.exchangeFailed = [events, &feed](const Failure &failure, int consecutive) {
        feed.exchangeFailed(failure);
        events.exchangeFailed(failure, consecutive);
    };
    fed.waiting = [events, &feed](const std::string &what, int waitedMs, int limitMs) {
        feed.waiting(what, waitedMs, limitMs);
        if (events.waiting)
            events.waiting(what, waitedMs, limitMs);
    };
    fed.ended = [events, &feed](const LoopOutcome &outcome) {
        feed.loopEnded(loopEnding(outcome), outcome.elapsedSeconds);
        if (events.ended)
            events.ended(outcome);
    };
    return fed;
}

// A fatal failure is named first. A scan count reached and a device that is done both give the
// last text, as neither sets ended.
std::string loopEnding(const LoopOutcome &outcome)
{
    if (outcome.fatal)
        return "gave up: " + outcome.fatal.message;
    if (outcome.interrupted)
        return "stopped";
    return outcome.ended ? "stopped: an output could not be written" : "all scans taken";
}

} // namespace host_run
