// The polling loop over a connection: connects, runs exchanges, reconnects
// after a failure and gives up after too many failures in a row.
#ifndef TALVEN_HOST_SCAN_LOOP_H
#define TALVEN_HOST_SCAN_LOOP_H

#include "host/exchange.h"
#include "host/scan_stats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace host {

struct LoopSettings {
    std::string hostName;
    uint16_t port = 0;
    int scans = 10;       // 0: until `stop`
    int timeoutMs = 1000;
    int retries = 3;      // consecutive failures before giving up
};

struct LoopOutcome {
    Failure fatal;        // set when the loop gave up
    bool interrupted = false;
    double elapsedSeconds = 0;
};

struct LoopEvents {
    std::function<void(int scanNumber, const ExchangeResult &)> scanTaken;
    std::function<void(const Failure &, int consecutiveFailures)> exchangeFailed;
};

LoopOutcome runScanLoop(const LoopSettings &settings, const EntryPoints &entries, HostMemory &memory,
                        const std::atomic<bool> &stop, const LoopEvents &events, RunStats *stats);

} // namespace host

#endif
