// SPDX-License-Identifier: MIT
#include "host_run/run_stats.h"

#include <algorithm>

namespace host_run {

// Only scans add a time, so failures leave mean and worst untouched; the mean divides by done
// alone.
void RunStats::addScan(double exchangeMs)
{
    ++done;
    totalMs += exchangeMs;
    worstMs = std::max(worstMs, exchangeMs);
}

void RunStats::addFailure(FailureKind kind, const std::string &message)
{
    ++failed;
    ++byKind[kind];
    lastMessage = message;
}

} // namespace host_run
