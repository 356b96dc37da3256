// SPDX-License-Identifier: MIT
#include "heap_counter.h"

#include <cstddef>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
}

namespace {

// A plain thread-local: no lock, no allocation, and only the measuring
// thread's own calls are counted.
thread_local uint64_t allocations = 0;

} // namespace

namespace bench {

uint64_t heapAllocations() { return allocations; }

} // namespace bench

extern "C" {

void *malloc(size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    ++allocations;
    return __libc_realloc(block, size);
}

} // extern "C"
