// SPDX-License-Identifier: MIT
// The polling loop over a connection: connects, runs exchanges, reconnects
// after a failure, with a growing pause once failures follow each other,
// reminds of failures that go on at a steady interval, and gives up after
// too many failures in a row.
#ifndef TALVEN_HOST_SCAN_LOOP_H
#define TALVEN_HOST_SCAN_LOOP_H

#include "host_run/exchange.h"
#include "host_run/run_stats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace capture {
class SessionRecorder;
}

namespace host_run {

struct LoopSettings {
    std::string hostName;
    uint16_t port = 0;
    int scans = 10; // 0: until `stop`
    int timeoutMs = 1000;
    int retries = 3;                              // consecutive failures before giving up
    capture::SessionRecorder *recorder = nullptr; // --record; a write error ends the run
    // Set once the device has nothing more to send (a replayed capture
    // ended): a failure of the connection from then on ends the run, as
    // its end, instead of counting. May be null.
    const std::atomic<bool> *deviceDone = nullptr;
};

struct LoopOutcome {
    Failure fatal;            // set when the loop gave up
    bool interrupted = false; // by `stop`
    bool ended = false;       // by scanTaken, or a write error of the recorder
    bool deviceDone = false;  // by the end of what the device had (deviceDone)
    double elapsedSeconds = 0;
};

struct LoopEvents {
    // False ends the run (the scan could not be written out).
    std::function<bool(int scanNumber, const ExchangeResult &)> scanTaken;
    std::function<void(const Failure &, int consecutiveFailures)> exchangeFailed;
    WaitReport waiting; // may be empty
    // The loop has ended, as it returns; may be empty.
    std::function<void(const LoopOutcome &)> ended;
    // While failures follow each other without a scan, every
    // kRemindEverySeconds: the last failure, the failures in a row so far
    // and the seconds since the first of them. May be empty.
    std::function<void(const Failure &last, int consecutiveFailures, int seconds)> stillFailing;
};

constexpr int kRemindEverySeconds = 10;

// The pause before reconnecting after `consecutiveFailures` failures in a
// row: none after the first, then 0.1 s doubling up to 5 s.
int reconnectPauseMs(int consecutiveFailures);

LoopOutcome runScanLoop(const LoopSettings &settings, const loader::EntryPoints &entries,
                        HostMemory &memory, const std::atomic<bool> &stop, const LoopEvents &events,
                        RunStats *stats);

} // namespace host_run

#endif
