// SPDX-License-Identifier: MIT
#include "heap_in_use.h"

#if defined(__SANITIZE_ADDRESS__)
#    define TALVEN_ASAN 1
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
#        define TALVEN_ASAN 1
#    endif
#endif

#if defined(TALVEN_ASAN)
#    include <sanitizer/lsan_interface.h>
// From the sanitizer runtime; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#    include <malloc.h>
#endif

std::size_t heapInUse()
{
#if defined(TALVEN_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    // mallinfo2 reports blocks that malloc mapped straight from the system in hblkhd, apart from
    // uordblks, so a large allocation shows up only if both are added.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

bool noLeaksSoFar()
{
#if defined(TALVEN_ASAN)
    // The recoverable check returns nonzero on a leak but lets the process run on, and it may be
    // called repeatedly.
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

bool leakSanitizerBuild()
{
#if defined(TALVEN_ASAN)
    return true;
#else
    return false;
#endif
}
