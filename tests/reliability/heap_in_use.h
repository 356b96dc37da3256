// SPDX-License-Identifier: MIT
// Bytes the process holds on its heap, and a leak check that can run in the
// middle of a test: LeakSanitizer's in the sanitizer builds, none otherwise.
#ifndef TALVEN_TESTS_HEAP_IN_USE_H
#define TALVEN_TESTS_HEAP_IN_USE_H

#include <cstddef>

std::size_t heapInUse();

// False if LeakSanitizer finds memory that nothing points to any more; the
// report goes to stderr. True where there is no LeakSanitizer.
bool noLeaksSoFar();

// True in the sanitizer builds, where a child built alike also checks its
// own leaks at exit, and where freed memory is held back (so a process's
// resident size says little about leaks).
bool leakSanitizerBuild();

#endif
