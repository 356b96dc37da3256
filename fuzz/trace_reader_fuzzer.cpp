// SPDX-License-Identifier: MIT
// The trace reader on any bytes, as talven-trace reads a file sent from a
// site: whole, and followed as if it were being written. It must stay
// inside what it was given, finish, and keep its promises on what it reads.
//
// The input is read twice: as the file it is, and with its records laid
// into a whole ring across the ring's end, as a trace that wrapped holds
// them; the inputs (8 KiB) are far smaller than the smallest ring, so only
// the second reaches the reading across the end and the laps before.
#include "fuzz_check.h"
#include "tracefile/trace_reader.h"

#include <sstream>
#include <string>

namespace {

using namespace tracefile;

void readAll(const std::string &bytes, TraceReader::Mode mode)
{
    std::istringstream in(bytes);
    TraceReader reader;
    std::string error;
    if (!reader.open(in, mode, &error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    for (uint16_t kind : {kLoad, kSetComInfo, kFlashLocalRegister, kRegistCallBackFuncIntf})
        if (const std::optional<Record> slot = reader.slot(kind))
            FUZZ_CHECK(slot->kind == kind);
    Record record;
    uint64_t previous = 0;
    bool first = true;
    for (int steps = 0; steps < 100000; ++steps) {
        const TraceReader::Step step = reader.next(&record);
        if (step == TraceReader::Step::kEnd)
            break;
        if (step == TraceReader::Step::kGap) {
            FUZZ_CHECK(mode == TraceReader::Mode::kLive);
            FUZZ_CHECK(reader.gap().from < reader.gap().to);
            continue;
        }
        if (step == TraceReader::Step::kPending) {
            FUZZ_CHECK(mode == TraceReader::Mode::kLive);
            reader.skipPending();
            continue;
        }
        FUZZ_CHECK(first || record.position > previous);
        FUZZ_CHECK(record.position < reader.header().head);
        FUZZ_CHECK(record.replyBytes.size() <= kMaxKeptReplyBytes);
        FUZZ_CHECK(record.replyBytes.empty() ||
                   checkValue(record.replyBytes.data(), record.replyBytes.size()) ==
                       record.replyCheck);
        first = false;
        previous = record.position;
    }
    FUZZ_CHECK(reader.position() <= reader.header().head);
}

// The input's header with the ring's size and the write position set, and
// its records (as their sizes cut them) from a place as far before the
// ring's end as half of them take, in the lap that the input's last byte
// picks, each stamped with its new position and its check made again, as
// the writer writes them. That byte's bit 4 cuts the file short where the
// records begin.
std::string ringAround(const std::string &bytes)
{
    if (bytes.size() <= kHeaderBytes)
        return {};
    const std::string records = bytes.substr(kHeaderBytes);
    const auto control = static_cast<uint8_t>(bytes.back());
    const uint64_t ring = kMinRingBytes;
    const uint64_t start = (control % 3) * ring + ring - (records.size() / 2 & ~uint64_t(7));
    std::string file = bytes.substr(0, kHeaderBytes) + std::string(ring, '\0');
    auto *ringBytes = reinterpret_cast<unsigned char *>(&file[kHeaderBytes]);
    uint64_t position = start;
    for (std::size_t at = 0; at < records.size();) {
        std::string record = records.substr(at);
        auto *r = reinterpret_cast<unsigned char *>(&record[0]);
        const uint32_t size = record.size() >= kPrefixBytes ? load32(r + kSizeAt) : 0;
        if (size >= kPrefixBytes && size <= record.size()) {
            record.resize(size);
            store64(r + kPositionAt, position);
            if (load32(r + kFixedBytesAt) <= size)
                store32(r + kCheckAt, recordCheck(r, load32(r + kFixedBytesAt)));
        }
        for (std::size_t i = 0; i < record.size(); ++i)
            ringBytes[(position + i) % ring] = static_cast<unsigned char>(record[i]);
        const uint64_t taken = alignedSize(static_cast<uint32_t>(record.size()));
        position += taken;
        at += taken;
    }
    auto *header = reinterpret_cast<unsigned char *>(&file[0]);
    std::copy(kMagic, kMagic + sizeof kMagic, header + kMagicAt);
    store32(header + kVersionAt, kVersion);
    store32(header + kHeaderBytesAt, kHeaderBytes);
    store64(header + kRingBytesAt, ring);
    store32(header + kIdentityCheckAt, checkValue(header, kIdentityCheckAt));
    store64(header + kHeadAt, position);
    if (control & 0x10)
        file.resize(kHeaderBytes + start % ring);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    readAll(bytes, TraceReader::Mode::kWhole);
    readAll(bytes, TraceReader::Mode::kLive);
    const std::string ring = ringAround(bytes);
    readAll(ring, TraceReader::Mode::kWhole);
    readAll(ring, TraceReader::Mode::kLive);
    return 0;
}
