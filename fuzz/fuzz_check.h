// SPDX-License-Identifier: MIT
// A broken promise is a crash, so that libFuzzer keeps the input.
#ifndef TALVEN_FUZZ_CHECK_H
#define TALVEN_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

#endif
