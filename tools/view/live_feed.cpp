// SPDX-License-Identifier: MIT
#include "view/live_feed.h"

namespace view {

void LiveFeed::scanTaken(int scanNumber, const host_run::ExchangeResult &result)
{
    const std::lock_guard<std::mutex> lock(mutex);
    newest = result.scan; // into the storage of the scan before
    newestNumber = scanNumber;
    current.scansDone = scanNumber;
    current.lastExchangeMs = result.exchangeMs;
    current.link = LinkState::Connected;
    current.waitingFor.clear();
}

void LiveFeed::exchangeFailed(const host_run::Failure &failure)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ++current.scansFailed;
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

void LiveFeed::runEnded(const std::string &ending, double runRateHz)
{
    const std::lock_guard<std::mutex> lock(mutex);
    current.runEnded = true;
    current.ending = ending;
    current.runRateHz = runRateHz;
}

int LiveFeed::newestScanNumber() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return newestNumber;
}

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

} // namespace view
