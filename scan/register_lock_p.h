// SPDX-License-Identifier: MIT
// One hold of the register lock around a single write.
#ifndef TALVEN_SCAN_REGISTER_LOCK_H
#define TALVEN_SCAN_REGISTER_LOCK_H

#include <QtCore/QMutex>

#if defined(__SANITIZE_THREAD__)
#    define TALVEN_TSAN 1
#elif defined(__has_feature)
#    if __has_feature(thread_sanitizer)
#        define TALVEN_TSAN 1
#    endif
#endif

#if defined(TALVEN_TSAN)
#    include <sanitizer/tsan_interface.h>
#endif

namespace scan {

// A contended QMutex waits inside QtCore, which ThreadSanitizer does not
// see; under it the hold is also stated as an acquire and a release, so
// that writes under the lock are not taken for a race.
class RegisterLockHold {
public:
    explicit RegisterLockHold(QMutex &mutex) : mutex_(mutex)
    {
        mutex_.lock();
#if defined(TALVEN_TSAN)
        __tsan_acquire(&mutex_);
#endif
    }

    ~RegisterLockHold()
    {
#if defined(TALVEN_TSAN)
        __tsan_release(&mutex_);
#endif
        mutex_.unlock();
    }

    RegisterLockHold(const RegisterLockHold &) = delete;
    RegisterLockHold &operator=(const RegisterLockHold &) = delete;

private:
    QMutex &mutex_;
};

} // namespace scan

#endif
