// SPDX-License-Identifier: MIT
#include "serve/live_board.h"

namespace serve {

// Clears waitingFor but leaves the wait's times, which mean something only while that text is not
// empty.
void LiveBoard::scanTaken(int scanNumber, const host_run::ExchangeResult &result)
{
    const std::lock_guard<std::mutex> lock(mutex);
    newest = result.scan; // into the storage of the scan before
    newestNumber = scanNumber;
    // Set from the scan's number and not counted up here.
    current.scansDone = scanNumber;
    current.lastExchangeMs = result.exchangeMs;
    current.link = LinkState::Connected;
    current.waitingFor.clear();
}

// Leaves the newest scan in place, so the last good picture stays available during an outage.
void LiveBoard::exchangeFailed(const host_run::Failure &failure)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ++current.scansFailed;
    // A kind not seen before is inserted as 0 and becomes 1.
    ++current.failuresByKind[host_run::failureName(failure.kind)];
    current.lastFailure = failure.message;
    current.link = LinkState::Reconnecting;
    current.waitingFor.clear();
}

void LiveBoard::waiting(const std::string &what, int waitedMs, int limitMs)
{
    const std::lock_guard<std::mutex> lock(mutex);
    current.waitingFor = what;
    current.waitedMs = waitedMs;
    current.waitLimitMs = limitMs;
}

void LiveBoard::loopEnded(const std::string &ending, double elapsedSeconds)
{
    const std::lock_guard<std::mutex> lock(mutex);
    current.loopEnded = true;
    current.ending = ending;
    current.elapsedSeconds = elapsedSeconds;
    current.waitingFor.clear();
}

// Replaces the ending that loopEnded() gave but keeps its elapsed time.
void LiveBoard::runEnded(const std::string &ending, int exitCode)
{
    const std::lock_guard<std::mutex> lock(mutex);
    current.loopEnded = true;
    current.ending = ending;
    current.exitCode = exitCode;
    current.waitingFor.clear();
}

// Numbers start above 0, so `shown` 0 asks for whatever there is. On false the outputs are
// untouched.
bool LiveBoard::takeNewer(int shown, wire::Scan *scan, int *scanNumber) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (newestNumber <= shown)
        return false;
    *scan = newest;
    *scanNumber = newestNumber;
    return true;
}

// Returns a copy made under the lock, so the figures belong together.
BoardFigures LiveBoard::figures() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return current;
}

} // namespace serve
