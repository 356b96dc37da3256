// SPDX-License-Identifier: MIT
// Heap allocations made by the calling thread, counted by the benchmark
// program's own malloc family. The executable's definitions take precedence
// over the C library's for every shared object, QtCore and the dlopen'ed
// driver included; libstdc++'s operator new allocates through malloc, and
// Qt's containers call malloc and realloc directly. Blocks go back through
// the C library's own free, the same allocator.
#ifndef TALVEN_BENCH_HEAP_COUNTER_H
#define TALVEN_BENCH_HEAP_COUNTER_H

#include <cstdint>

namespace bench {

// malloc, calloc and realloc calls so far on this thread.
uint64_t heapAllocations();

} // namespace bench

#endif
