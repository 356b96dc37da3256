// SPDX-License-Identifier: MIT
// When the simulated range finder has each scan ready, and its timestamp.
// The range finder scans all the time, one scan per period; a scan request
// gets the first scan that ends after it arrives and that no earlier
// request took, so that every request has a scan of its own. Unpaced
// (period 0), a scan is ready the moment it is asked for. Timestamps are
// the milliseconds of the simulator's own clock, from its start, at which
// the scan is ready.
#ifndef TALVEN_SIM_SCAN_CLOCK_H
#define TALVEN_SIM_SCAN_CLOCK_H

#include <chrono>
#include <cstdint>

namespace simulator {

class ScanClock {
public:
    using Clock = std::chrono::steady_clock;

    struct Slot {
        Clock::time_point ready;
        uint64_t timestampMs = 0;
    };

    explicit ScanClock(std::chrono::milliseconds period) : period_(period) {}

    void start(Clock::time_point at) { start_ = at; }
    // The scan for a request arriving at `now`; not thread-safe.
    Slot next(Clock::time_point now);

private:
    const std::chrono::milliseconds period_;
    Clock::time_point start_;
    uint64_t lastScan_ = 0; // paced: the last scan handed out, 1 ending at start + period
};

} // namespace simulator

#endif
