// SPDX-License-Identifier: MIT
#include "simulator/scan_clock.h"

#include <algorithm>

namespace simulator {

// Numbers the scans by dividing the elapsed time by the period.
ScanClock::Slot ScanClock::next(Clock::time_point now)
{
    Slot slot;
    const Clock::duration elapsed = std::max(now - start_, Clock::duration::zero());
    if (period_.count() == 0) {
        slot.ready = now;
        slot.timestampMs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        return slot;
    }
    // Period 100 ms: a request at 250 ms gets scan 250 / 100 + 1 = 3, ready at 300; another at 260
    // ms gets 4, ready at 400.
    const uint64_t ending = static_cast<uint64_t>(elapsed / period_) + 1;
    lastScan_ = std::max(ending, lastScan_ + 1);
    const std::chrono::milliseconds at = period_ * static_cast<int64_t>(lastScan_);
    slot.ready = start_ + at;
    slot.timestampMs = static_cast<uint64_t>(at.count());
    return slot;
}

} // namespace simulator
