// SPDX-License-Identifier: MIT
// talven-trace: reads the trace file that the trace build of the library
// writes: a summary, every call as text or JSON Lines (followed while the
// trace is written), a replay against the ordinary library, a capture of
// its exchanges for rangefinder-sim --replay. Exit codes: options.h.
#include "cli/option_table.h"
#include "default_library/default_library.h"
#include "talven-trace/commands.h"
#include "talven-trace/options.h"
#include "talven-trace/trace_input.h"
#include "talven_version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using tracefile::TraceReader;
using namespace talven_trace;

int run(const Settings &settings, const char *argv0)
{
    TraceInput input;
    std::string error;
    const bool live = settings.command == Command::Calls && settings.follow;
    if (!input.open(settings.traceFile, live ? TraceReader::Mode::kLive : TraceReader::Mode::kWhole,
                    &error)) {
        std::fprintf(stderr, "talven-trace: %s\n", error.c_str());
        return kUnreadable;
    }
    switch (settings.command) {
    case Command::Summary: return summarise(input, static_cast<uint64_t>(settings.gapMs) * 1000);
    case Command::Calls: return printCalls(input, settings.json, settings.follow);
    case Command::Replay:
        return replayTrace(input, settings.libraryPath.empty()
                                      ? default_library::defaultLibraryPath(argv0)
                                      : settings.libraryPath);
    case Command::Capture: return traceToCapture(input, settings.captureFile);
    }
    return kUsage;
}

// What a command printed went out whole, or the exit code says it did not.
int flushedStandardOutput(int code)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return code;
    std::fprintf(stderr, "talven-trace: cannot write standard output: %s\n",
                 errno ? std::strerror(errno) : "a write failed");
    return code == kDone ? kNoOutput : code;
}

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    std::string error;
    switch (parseOptions(argc, argv, &settings, &error)) {
    case ParseOutcome::Help: std::fputs(helpText().c_str(), stdout); return kDone;
    case ParseOutcome::Version:
        std::fputs("talven-trace " TALVEN_VERSION "\n", stdout);
        return kDone;
    case ParseOutcome::Error:
        std::fputs(cli::usageErrorText("talven-trace", error).c_str(), stderr);
        return kUsage;
    case ParseOutcome::Run: break;
    }
    return flushedStandardOutput(run(settings, argc > 0 ? argv[0] : "talven-trace"));
}
