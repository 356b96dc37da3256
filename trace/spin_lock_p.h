// SPDX-License-Identifier: MIT
// A lock for what is short and rare enough that waiting means yielding:
// the trace file's gathered writes, a configuration call's slot. Internal.
#ifndef TALVEN_TRACE_SPIN_LOCK_H
#define TALVEN_TRACE_SPIN_LOCK_H

#include "trace_os_p.h"

#include <stdint.h>

namespace trace {

class SpinLock {
public:
    bool tryLock() { return !__atomic_exchange_n(&held_, 1u, __ATOMIC_ACQUIRE); }
    void lock()
    {
        while (!tryLock())
            os::yieldThread();
    }
    void unlock() { __atomic_store_n(&held_, 0u, __ATOMIC_RELEASE); }

private:
    uint32_t held_ = 0;
};

// Held for a scope.
class Locked {
public:
    explicit Locked(SpinLock &lock) : lock_(lock) { lock_.lock(); }
    ~Locked() { lock_.unlock(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    SpinLock &lock_;
};

} // namespace trace

#endif
