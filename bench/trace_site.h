// SPDX-License-Identifier: MIT
// The trace build as a site runs it, for the benchmarks: a temporary
// folder holding a link to the library and its settings file (tracing on,
// replies with their bytes, the default ring), removed at the end.
#ifndef TALVEN_BENCH_TRACE_SITE_H
#define TALVEN_BENCH_TRACE_SITE_H

#include <string>

namespace bench {

class TraceSite {
public:
    explicit TraceSite(const char *traceLibraryPath); // ends the process if it cannot
    ~TraceSite();
    TraceSite(const TraceSite &) = delete;
    TraceSite &operator=(const TraceSite &) = delete;

    const std::string &library() const { return library_; }

private:
    std::string folder_;
    std::string library_;
};

} // namespace bench

#endif
