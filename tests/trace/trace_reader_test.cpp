// SPDX-License-Identifier: MIT
// The reader on trace files that are damaged, cut short or made to mislead:
// a clear message for a file it cannot read at all, otherwise every whole
// record and the rest counted as damage, in bounded time and memory.
#include "forged_trace.h"
#include "tracefile/trace_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace tracefile;

namespace {

struct Read {
    std::string error;
    std::vector<Record> records;
    ReadStats stats;
};

Read readWhole(const std::string &bytes)
{
    std::istringstream in(bytes);
    TraceReader reader;
    Read read;
    if (!reader.open(in, TraceReader::Mode::kWhole, &read.error))
        return read;
    Record record;
    while (reader.next(&record) == TraceReader::Step::kRecord)
        read.records.push_back(record);
    read.stats = reader.stats();
    return read;
}

// Three records: a fixed result, an exchange's reply, another result.
struct Sample {
    Sample()
    {
        first = trace.appendResult(kGetRegisterData, 1);
        reply = trace.appendDataCom(std::string(2403, 'M'));
        last = trace.appendResult(kQueryFinishFlag, 1);
    }
    ForgedTrace trace;
    uint64_t first, reply, last;
};

// What the bytes that hold no record are counted as.
enum class Lost { kNothing, kDamaged, kCutOff };

struct DamageCase {
    const char *name;
    std::function<std::string(Sample &)> damage;
    const char *message;         // nullptr: the file opens
    std::vector<uint16_t> kinds; // the records read
    Lost lost;
};

const DamageCase kCases[] = {
    {"intact",
     [](Sample &s) { return s.trace.bytes(); },
     nullptr,
     {kGetRegisterData, kDataCom, kQueryFinishFlag},
     Lost::kNothing},
    {"empty file",
     [](Sample &) { return std::string(); },
     "shorter than a trace's header",
     {},
     Lost::kNothing},
    {"cut in the header",
     [](Sample &s) { return s.trace.bytes().substr(0, 100); },
     "shorter than a trace's header",
     {},
     Lost::kNothing},
    {"not a trace",
     [](Sample &) { return std::string(8192, 'x'); },
     "not a trace file of TALVEN_TCP's trace build",
     {},
     Lost::kNothing},
    {"a later version",
     [](Sample &s) {
         s.trace.file()[kVersionAt] = 2;
         return s.trace.bytes();
     },
     "trace format version 2, this reader reads 1",
     {},
     Lost::kNothing},
    {"ring size changed",
     [](Sample &s) {
         s.trace.file()[kRingBytesAt + 2] ^= 1;
         return s.trace.bytes();
     },
     "header is damaged",
     {},
     Lost::kNothing},
    {"ring size of a petabyte, its check made to match",
     [](Sample &s) {
         store64(s.trace.file().data() + kRingBytesAt, 1ull << 50);
         store32(s.trace.file().data() + kIdentityCheckAt,
                 checkValue(s.trace.file().data(), kIdentityCheckAt));
         return s.trace.bytes();
     },
     "header is damaged",
     {},
     Lost::kNothing},
    {"write position between records",
     [](Sample &s) {
         s.trace.setHead(s.trace.file()[kHeadAt] + 3);
         return s.trace.bytes();
     },
     "write position is damaged",
     {},
     Lost::kNothing},
    {"write position at the end of 64 bits",
     [](Sample &s) {
         s.trace.setHead(~uint64_t(0) - 7);
         return s.trace.bytes();
     },
     "write position is damaged",
     {},
     Lost::kNothing},
    {"a byte of the reply changed",
     [](Sample &s) {
         s.trace.at(s.reply, kDataComBytes + 100) ^= 0x20;
         return s.trace.bytes();
     },
     nullptr,
     {kGetRegisterData, kQueryFinishFlag},
     Lost::kDamaged},
    {"a record's size made huge, its check made to match",
     [](Sample &s) {
         for (int i = 0; i < 4; ++i)
             s.trace.at(s.reply, kSizeAt + i) = 0xF0;
         s.trace.recheck(s.reply);
         return s.trace.bytes();
     },
     nullptr,
     {kGetRegisterData, kQueryFinishFlag},
     Lost::kDamaged},
    {"kept bytes past the record, its check made to match",
     [](Sample &s) {
         s.trace.at(s.reply, kKeptBytesAt + 2) = 0x7F;
         s.trace.recheck(s.reply);
         return s.trace.bytes();
     },
     nullptr,
     {kGetRegisterData, kQueryFinishFlag},
     Lost::kDamaged},
    {"a kind no reader knows, its check made to match",
     [](Sample &s) {
         s.trace.at(s.first, kKindAt) = 99;
         s.trace.recheck(s.first);
         return s.trace.bytes();
     },
     nullptr,
     {kDataCom, kQueryFinishFlag},
     Lost::kDamaged},
    {"cut in the reply",
     [](Sample &s) { return s.trace.bytes().substr(0, kHeaderBytes + s.reply + 1000); },
     nullptr,
     {kGetRegisterData},
     Lost::kCutOff},
    {"write position far past what the file holds",
     [](Sample &s) {
         s.trace.setHead(uint64_t(1) << 62);
         return s.trace.bytes();
     },
     nullptr,
     {},
     Lost::kNothing},
    {"a stamp of another lap",
     [](Sample &s) {
         s.trace.at(s.last, kPositionAt + 2) ^= 1;
         return s.trace.bytes();
     },
     nullptr,
     {kGetRegisterData, kDataCom},
     Lost::kDamaged},
};

class DamagedTrace : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTrace, GivesAClearMessageOrEveryWholeRecordAndCountsTheRest)
{
    const DamageCase &c = GetParam();
    Sample sample;
    const Read read = readWhole(c.damage(sample));
    if (c.message) {
        EXPECT_NE(read.error.find(c.message), std::string::npos) << read.error;
        return;
    }
    ASSERT_EQ(read.error, "");
    std::vector<uint16_t> kinds;
    for (const Record &record : read.records)
        kinds.push_back(record.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(read.stats.damagedBytes > 0, c.lost == Lost::kDamaged);
    EXPECT_EQ(read.stats.cutBytes > 0, c.lost == Lost::kCutOff);
}

// A failure names its case, not the case's bytes.
void PrintTo(const DamageCase &c, std::ostream *out) { *out << c.name; }

std::string caseName(const ::testing::TestParamInfo<DamageCase> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Reader, DamagedTrace, ::testing::ValuesIn(kCases), caseName);

TEST(TraceReader, AWrappedRingIsReadFromItsOldestWholeRecordAcrossItsEnd)
{
    ForgedTrace trace;
    std::vector<uint64_t> positions;
    for (int i = 0; i < 60; ++i) // 60 replies of 2.4 KiB in a 64 KiB ring
        positions.push_back(trace.appendDataCom(std::string(2403, static_cast<char>(i))));
    const Read read = readWhole(trace.bytes());
    ASSERT_EQ(read.error, "");
    ASSERT_FALSE(read.records.empty());
    EXPECT_EQ(read.records.back().replyBytes.front(), 59);
    EXPECT_EQ(read.records.size(), 26u); // what 64 KiB holds whole
    EXPECT_EQ(read.stats.damagedBytes, 0u);
    EXPECT_EQ(read.stats.overwrittenBytes, read.records.front().position);
}

// A wrapped ring whose file was cut short: the records that the file
// holds, at the ring's start, are read; what lies past the file's end is
// counted as cut off, not as damage or as written over.
TEST(TraceReader, AWrappedRingCutShortReadsWhatItHoldsAndCountsTheRestCutOff)
{
    ForgedTrace trace;
    const uint64_t recordBytes = alignedSize(kDataComBytes + 2403);
    for (int i = 0; i < 40; ++i) // from position 0 to 40 records, over a ring of 26 of them
        trace.appendDataCom(std::string(2403, static_cast<char>(i)));
    const Read cut = readWhole(trace.bytes().substr(0, kHeaderBytes + 20000));
    ASSERT_EQ(cut.error, "");
    ASSERT_FALSE(cut.records.empty());
    // The ring's start holds the records from 64 KiB on: 27 to 33 whole.
    EXPECT_EQ(cut.records.front().replyBytes.front(), 27);
    EXPECT_EQ(cut.records.back().replyBytes.front(), 33);
    EXPECT_EQ(cut.stats.damagedBytes, 0u);
    EXPECT_EQ(cut.stats.overwrittenBytes, 40 * recordBytes - kMinRingBytes);
    EXPECT_EQ(cut.stats.overwrittenBytes + cut.stats.cutBytes + cut.records.size() * recordBytes,
              40 * recordBytes);
}

// Following a trace as it is written: a record whose stamp has not landed
// waits, a torn one is passed over on request.
TEST(TraceReader, LiveReadingWaitsForARecordBeingWrittenAndPassesATornOne)
{
    Sample sample;
    const uint64_t torn = sample.trace.appendResult(kAddListReadVar, 0);
    sample.trace.appendResult(kSetRegisterData, 1);
    sample.trace.at(sample.reply, kPositionAt) ^= 1; // not stamped yet
    sample.trace.at(torn, kResultAt) ^= 1;           // torn for good
    std::stringstream file(sample.trace.bytes());
    TraceReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(file, TraceReader::Mode::kLive, &error)) << error;
    Record record;
    ASSERT_EQ(reader.next(&record), TraceReader::Step::kRecord);
    EXPECT_EQ(reader.next(&record), TraceReader::Step::kPending);

    sample.trace.at(sample.reply, kPositionAt) ^= 1; // the stamp lands
    file.str(sample.trace.bytes());
    ASSERT_TRUE(reader.refresh(&error)) << error;
    ASSERT_EQ(reader.next(&record), TraceReader::Step::kRecord);
    EXPECT_EQ(record.kind, kDataCom);
    ASSERT_EQ(reader.next(&record), TraceReader::Step::kRecord);
    EXPECT_EQ(reader.next(&record), TraceReader::Step::kPending);
    reader.skipPending();
    ASSERT_EQ(reader.next(&record), TraceReader::Step::kRecord);
    EXPECT_EQ(record.kind, kSetRegisterData);
    EXPECT_EQ(reader.next(&record), TraceReader::Step::kEnd);
    EXPECT_EQ(reader.stats().damagedRuns, 1u);
}

// A trace followed from its creation: the file is there, its room
// reserved, before its header is written. A reader that tried too early
// opens it once the header has landed.
TEST(TraceReader, OpenedAgainReadsTheFileAsItIsNow)
{
    Sample sample;
    const std::string bytes = sample.trace.bytes();
    std::stringstream file(std::string(bytes.size(), '\0'));
    TraceReader reader;
    std::string error;
    ASSERT_FALSE(reader.open(file, TraceReader::Mode::kLive, &error));
    EXPECT_EQ(error, "not a trace file of TALVEN_TCP's trace build");
    file.str(bytes);
    ASSERT_TRUE(reader.open(file, TraceReader::Mode::kLive, &error)) << error;
    Record record;
    ASSERT_EQ(reader.next(&record), TraceReader::Step::kRecord);
    EXPECT_EQ(record.kind, kGetRegisterData);
}

TEST(TraceReader, RegisterCheckTakesOnlyRegistersThatHoldASignExtendedByte)
{
    const int16_t registers[] = {77, 10, -128, -1};
    const unsigned char bytes[] = {0x4D, 0x0A, 0x80, 0xFF};
    EXPECT_EQ(registerCheckOf(registers, 4), checkValue(bytes, 4));
    const int16_t notBytes[] = {77, 0x5A5A};
    EXPECT_EQ(registerCheckOf(notBytes, 2), std::nullopt);
}

} // namespace
