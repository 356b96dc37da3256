// SPDX-License-Identifier: MIT
#include "talven-trace/commands.h"

#include "platform/stop_request.h"
#include "talven-trace/options.h"
#include "talven-trace/record_text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace talven_trace {

using namespace tracefile;

namespace {

// How often a followed trace is read again, and how long a record may
// stay unfinished before it counts as torn (its writer died mid-call).
constexpr std::chrono::milliseconds kFollowPause{100};
constexpr int kPausesBeforeTorn = 20;

class CallPrinter {
public:
    CallPrinter(const TraceInput &input, bool json) : input_(input), json_(json) {}

    void head() const
    {
        if (json_)
            write(jsonLine(headerJson(input_)));
        else
            write(fmt::format("# {}, ring of {} bytes; times after the load\n", input_.path(),
                              input_.reader().header().ringBytes));
    }
    void record(const Record &record) const
    {
        write(json_ ? jsonLine(recordJson(record)) : callLine(record, input_.originUs()) + "\n");
    }
    // Where the writer wrote over what was not read yet.
    void gap(const Gap &gap) const
    {
        write(json_ ? jsonLine(gapJson(gap))
                    : fmt::format("# written over before it could be read: {} calls, {} bytes "
                                  "(positions {} to {})\n",
                                  gap.calls, gap.to - gap.from, gap.from, gap.to));
    }
    void end(const ReadStats &stats) const
    {
        if (json_)
            write(jsonLine(endJson(stats)));
        else if (stats.overwrittenBytes || stats.lostBytes())
            write("# " + readText(stats, input_.reader().header()) + "\n");
    }
    bool failed() const { return std::ferror(stdout) != 0; }

private:
    static void write(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

    const TraceInput &input_;
    bool json_;
};

// Reads on as the trace grows, or as its file does; a stop request, the
// unload or a trace that can no longer be read ends it.
int follow(TraceInput &input, const CallPrinter &printer)
{
    platform::catchStopSignals();
    TraceReader &reader = input.reader();
    int pendingPauses = 0;
    Record record;
    while (!platform::stopRequested() && !printer.failed()) {
        const TraceReader::Step step = reader.next(&record);
        if (step == TraceReader::Step::kRecord) {
            printer.record(record);
            pendingPauses = 0;
            if (record.kind == kUnload)
                break;
            continue;
        }
        if (step == TraceReader::Step::kGap) {
            printer.gap(reader.gap());
            continue;
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(kFollowPause);
        std::string error;
        if (!reader.refresh(&error)) {
            std::fprintf(stderr, "talven-trace: %s: %s\n", input.path().c_str(), error.c_str());
            return kUnreadable;
        }
        // A file still being copied in has yet to bring the record.
        if (step == TraceReader::Step::kPending && !reader.awaitingFile() &&
            ++pendingPauses >= kPausesBeforeTorn) {
            reader.skipPending();
            pendingPauses = 0;
        }
    }
    printer.end(reader.stats());
    return kDone;
}

} // namespace

int printCalls(TraceInput &input, bool json, bool follow)
{
    const CallPrinter printer(input, json);
    printer.head();
    if (follow)
        return talven_trace::follow(input, printer);
    Record record;
    while (input.reader().next(&record) == TraceReader::Step::kRecord && !printer.failed())
        printer.record(record);
    printer.end(input.reader().stats());
    return kDone;
}

} // namespace talven_trace
