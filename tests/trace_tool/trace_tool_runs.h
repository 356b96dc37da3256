// SPDX-License-Identifier: MIT
// talven-trace as the tests run it, on traces that talven-host wrote with
// the trace build of the library from a site folder of the test's own.
#ifndef TALVEN_TESTS_TRACE_TOOL_TRACE_TOOL_RUNS_H
#define TALVEN_TESTS_TRACE_TOOL_TRACE_TOOL_RUNS_H

#include "scratch_dir.h"
#include "tool_runs.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// A folder holding the trace build of the library (a link to it, or a
// copy of a DLL) and its settings, tracing into the folder itself.
class TraceToolSite {
public:
    explicit TraceToolSite(const std::string &library = TALVEN_TRACE_LIBRARY_PATH,
                           const std::string &settings = "ring_size = 256K\n");
    const std::string &folder() const { return dir_.path(); }
    const std::string &library() const { return library_; }
    std::string file(const std::string &name) const { return dir_.file(name); }
    // The one trace file in the folder; empty, and a test failure, if not one.
    std::string trace() const;

private:
    testsupport::ScratchDir dir_;
    std::string library_;
};

// talven-host (TALVEN_TEST_HOST, or the built one) with the site's library
// against its built-in simulator: a JSON summary, no plot.
testsupport::ToolRun runTracedHost(const TraceToolSite &site,
                                   const std::vector<std::string> &arguments);

// The built talven-trace with `arguments`, killed after a bound.
testsupport::ToolRun runTrace(const std::vector<std::string> &arguments);

// Standard output read as JSON Lines; a test failure for a line that is not.
std::vector<nlohmann::json> jsonLines(const std::string &out);

#endif
