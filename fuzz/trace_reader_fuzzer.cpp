// SPDX-License-Identifier: MIT
// The trace reader on any bytes, as talven-trace reads a file sent from a
// site: whole, and followed as if it were being written. It must stay
// inside what it was given, finish, and keep its promises on what it reads.
#include "fuzz_check.h"
#include "tracefile/trace_reader.h"

#include <sstream>
#include <string>

namespace {

using tracefile::Record;
using tracefile::TraceReader;

void readAll(const std::string &bytes, TraceReader::Mode mode)
{
    std::istringstream in(bytes);
    TraceReader reader;
    std::string error;
    if (!reader.open(in, mode, &error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    for (uint16_t kind : {tracefile::kLoad, tracefile::kSetComInfo, tracefile::kFlashLocalRegister,
                          tracefile::kRegistCallBackFuncIntf})
        if (const std::optional<Record> slot = reader.slot(kind))
            FUZZ_CHECK(slot->kind == kind);
    Record record;
    uint64_t previous = 0;
    bool first = true;
    for (int steps = 0; steps < 100000; ++steps) {
        const TraceReader::Step step = reader.next(&record);
        if (step == TraceReader::Step::kEnd)
            break;
        if (step == TraceReader::Step::kPending) {
            FUZZ_CHECK(mode == TraceReader::Mode::kLive);
            reader.skipPending();
            continue;
        }
        FUZZ_CHECK(first || record.position > previous);
        FUZZ_CHECK(record.position < reader.header().head);
        FUZZ_CHECK(record.replyBytes.size() <= tracefile::kMaxKeptReplyBytes);
        FUZZ_CHECK(record.replyBytes.empty() ||
                   tracefile::checkValue(record.replyBytes.data(), record.replyBytes.size()) ==
                       record.replyCheck);
        first = false;
        previous = record.position;
    }
    FUZZ_CHECK(reader.position() <= reader.header().head);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    readAll(bytes, TraceReader::Mode::kWhole);
    readAll(bytes, TraceReader::Mode::kLive);
    return 0;
}
