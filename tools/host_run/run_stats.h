// SPDX-License-Identifier: MIT
// The counts of a whole run: scans done and failed, exchange times, the
// failures by kind and the last one.
#ifndef TALVEN_HOST_RUN_STATS_H
#define TALVEN_HOST_RUN_STATS_H

#include "host_run/failure.h"

#include <map>
#include <string>

namespace host_run {

class RunStats {
public:
    void addScan(double exchangeMs);
    void addFailure(FailureKind kind, const std::string &message);

    int scansDone() const { return done; }
    int scansFailed() const { return failed; }
    double meanExchangeMs() const { return done ? totalMs / done : 0.0; }
    double worstExchangeMs() const { return worstMs; }
    const std::map<FailureKind, int> &failuresByKind() const { return byKind; }
    const std::string &lastFailure() const { return lastMessage; }

private:
    int done = 0;
    int failed = 0;
    double totalMs = 0;
    double worstMs = 0;
    std::map<FailureKind, int> byKind;
    std::string lastMessage;
};

} // namespace host_run

#endif
