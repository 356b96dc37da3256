// SPDX-License-Identifier: MIT
#include "talven-trace/commands.h"

#include "loader/library_loader.h"
#include "talven-trace/options.h"
#include "talven-trace/record_text.h"
#include "talven-trace/replay_host.h"

#include <fmt/format.h>

#include <cstdio>

namespace talven_trace {

using namespace tracefile;

namespace {

// Replays a trace's calls in order against an ordinary library and stops at the first result that
// differs from the record. replayTrace turns away traces and libraries that cannot be used, then
// gives replayRecords a host bound to the library's entry points. replayRecords settles how to
// begin from the first record it reads, passes records to the host and counts them here once they
// match. The counts therefore stand for matched calls in the messages that follow, and the
// returned code tells a difference from a trace that could not be replayed in full.
struct Tally {
    uint64_t calls = 0, exchanges = 0, idlePolls = 0, skipped = 0;
};

// Returns the code it is given, so that a caller can report and leave in one statement. Matches
// and differences go to stdout instead.
int fail(int code, const std::string &message)
{
    std::fprintf(stderr, "talven-trace: %s\n", message.c_str());
    return code;
}

// A reply that was read but kept as a length leaves nothing to feed the library. An empty reply
// passes, as there are no bytes to miss.
bool bytesMissing(const Record &record)
{
    return record.kind == kDataCom && record.has(kFlagReplyRead) && record.replySize > 0 &&
           !record.has(kFlagBytesKept);
}

// A ring that wrapped lost the run's start: the header's latest settings
// stand for it, and what comes before the first poll is an exchange whose
// frame is gone.
std::optional<std::string> startFromSlots(const TraceReader &reader, ReplayHost &host)
{
    // Settings come first, then registers, then callbacks. A kind without a slot is passed over,
    // and the first difference ends the start.
    for (uint16_t kind : {kSetComInfo, kFlashLocalRegister, kRegistCallBackFuncIntf})
        if (const std::optional<Record> slot = reader.slot(kind))
            if (std::optional<std::string> difference = host.replay(*slot))
                return fmt::format("{} from the header: {}", kindName(kind), *difference);
    return std::nullopt;
}

// With 12 calls matched this reports call 13. A difference inside a run of idle polls is given the
// number of the run's first call, and its own text says which poll of the run it was. A difference
// from the header's slots carries the time and position of the first record read.
int differs(const TraceInput &input, const Record &record, const Tally &tally,
            const std::string &difference)
{
    std::fputs(fmt::format("differs at call {}, {} (thread {}, position {}): {}: {}\n"
                           "the {} calls before it matched\n",
                           tally.calls + 1, relativeTime(record.timeUs, input.originUs()),
                           record.thread, record.position, kindName(record.kind), difference,
                           tally.calls)
                   .c_str(),
               stdout);
    return kDiffers;
}

// An idle record stands for idleCount calls in one record. One frame offered, its DataCom and an
// idle record of 500 give 502 calls, 1 exchange and 500 idle polls. A poll that threw is a call
// but offered no frame, so it is no exchange.
void count(const Record &record, Tally *tally)
{
    tally->calls += record.kind == kIdlePolls ? record.idleCount : isEntryPoint(record.kind);
    tally->exchanges += record.kind == kComCommunication && !record.has(kFlagThrew);
    tally->idlePolls += record.kind == kIdlePolls ? record.idleCount : 0;
}

std::string matchedText(const Tally &tally, const ReplayHost &host, const TraceInput &input)
{
    std::string text = fmt::format("all {} calls matched: {} frames offered, {} idle polls",
                                   tally.calls, tally.exchanges, tally.idlePolls);
    if (tally.skipped)
        text += fmt::format("; {} records before the first poll not replayed (the ring wrapped "
                            "past their frame)",
                            tally.skipped);
    if (host.idlePollsNotReplayed())
        text += fmt::format("; {} idle polls past {} in a run not made again",
                            host.idlePollsNotReplayed(), ReplayHost::kMaxIdlePollsReplayed);
    // Loss noted ahead of a later record has already ended the replay in lostBefore, so what is
    // reported here lies after the last record.
    if (const uint64_t torn = input.reader().stats().damagedBytes)
        text += fmt::format("; the trace ends in {} bytes that hold no whole record (a call "
                            "torn as the host ended)",
                            torn);
    return text + "\n";
}

// Calls lost before `record`: in damage, or past the end of a file cut
// short.
int lostBefore(const TraceInput &input, const Record &record, const Tally &tally)
{
    const TraceHeader &header = input.reader().header();
    return fail(kUnreadable,
                fmt::format("{}: {} before position {}: the calls there are lost; the {} calls "
                            "before matched",
                            input.path(), header.cutShort() ? cutText(header) : "damaged",
                            record.position, tally.calls));
}

// Nothing replayed, or not all that the header states: no success.
int replayedAll(const TraceInput &input, const ReplayHost &host, const Tally &tally)
{
    // The cut is tested before the count, so that a short file is never reported as a full match,
    // however many of its calls matched.
    const TraceHeader &header = input.reader().header();
    const ReadStats &stats = input.reader().stats();
    if (header.cutShort())
        return fail(kUnreadable, fmt::format("{}: {}: the {} calls in it matched, those past its "
                                             "end are not in it",
                                             input.path(), cutText(header), tally.calls));
    // This also covers a wrapped ring whose records were all skipped for want of a poll: skipped
    // records are not counted as calls.
    if (tally.calls == 0)
        return fail(stats.damagedBytes ? kUnreadable : kLacking,
                    fmt::format("{}: no call to replay: {} records read, {} bytes written over "
                                "by later laps, {} damaged",
                                input.path(), stats.records, stats.overwrittenBytes,
                                stats.damagedBytes));
    std::fputs(matchedText(tally, host, input).c_str(), stdout);
    return kDone;
}

int replayRecords(TraceInput &input, ReplayHost &host)
{
    TraceReader &reader = input.reader();
    Tally tally;
    bool started = false, midRun = false;
    Record record;
    // Taken before the first record is read, so that only loss found from here on ends the replay.
    const uint64_t lost = reader.stats().lostBytes();
    while (reader.next(&record) == TraceReader::Step::kRecord) {
        // Tested before the call is made: the library's state depends on the calls before it, so a
        // comparison after a hole would mean nothing.
        if (reader.stats().lostBytes() != lost)
            return lostBefore(input, record, tally);
        if (!started) {
            started = true;
            // A run read from its start begins with the load record; any other first record means
            // that the start is gone.
            midRun = record.kind != kLoad;
            if (midRun)
                if (std::optional<std::string> difference = startFromSlots(reader, host))
                    return differs(input, record, tally, *difference);
        }
        // Skipped before the test for missing bytes, so that a reply which is not replayed cannot
        // fail the run by lacking them.
        if (midRun && record.kind == kDataCom) {
            ++tally.skipped;
            continue;
        }
        // The first poll of either kind ends the skipping for good. Other calls before it are
        // replayed as usual. In a wrapped trace of DataCom, ComCommunication, DataCom, the first
        // is skipped and the last replayed.
        midRun = midRun && record.kind != kComCommunication && record.kind != kIdlePolls;
        if (bytesMissing(record))
            return fail(kLacking, fmt::format("{}: the DataCom at position {} kept {} reply bytes "
                                              "as a length only: it cannot be replayed",
                                              input.path(), record.position, record.replySize));
        if (std::optional<std::string> difference = host.replay(record))
            return differs(input, record, tally, *difference);
        // Counted after the match, so that tally.calls is the number of calls before the one that
        // a message names.
        count(record, &tally);
    }
    return replayedAll(input, host, tally);
}

} // namespace

int replayTrace(TraceInput &input, const std::string &libraryPath)
{
    if (input.reader().header().replyLengthsOnly)
        return fail(kLacking, input.path() + ": the trace keeps replies as lengths only (replies = "
                                             "lengths in its settings): there are no replies to "
                                             "replay with");
    // Declared before the host, and so destroyed after it: the host keeps a reference to the entry
    // points and calls through them.
    loader::DriverLibrary library;
    std::string error;
    if (!library.load(libraryPath, &error))
        return fail(kNoLibrary, error);
    // Before any call into it: the trace build starts its trace on the first.
    if (library.isTraceBuild())
        return fail(kNoLibrary, library.path() + " is the trace build of the library, which a "
                                                 "replay does not check against: give the ordinary "
                                                 "library with --library PATH");
    std::printf("replaying %s against %s\n", input.path().c_str(), library.path().c_str());
    // A trace with 32 pointer bits read by a 64-bit build (8 * 8 = 64) gets this note. Without a
    // load record there is no width to compare, and nothing is printed.
    if (const std::optional<Record> &load = input.load();
        load && load->pointerBits != sizeof(void *) * 8)
        std::printf("a %s trace replayed %d-bit: addresses are compared as null or not\n",
                    platformText(*load).c_str(), int(sizeof(void *) * 8));
    ReplayHost host(library.entryPoints());
    return replayRecords(input, host);
}

} // namespace talven_trace
