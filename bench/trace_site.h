// SPDX-License-Identifier: MIT
// The trace build as a site runs it, for the benchmarks: a temporary
// folder holding a link to the library, or a copy (a library loaded apart
// from the one of the link, with a fresh trace of its own), and its
// settings file (tracing on, replies with their bytes, the default ring),
// removed at the end.
#ifndef TALVEN_BENCH_TRACE_SITE_H
#define TALVEN_BENCH_TRACE_SITE_H

#include <string>

namespace bench {

class TraceSite {
public:
    enum class Library { kLink, kCopy };
    // Ends the process if it cannot.
    explicit TraceSite(const char *traceLibraryPath, Library library = Library::kLink);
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
