// SPDX-License-Identifier: MIT
// talven-trace's judgement of the call order, on records as a trace holds
// them: written as each call returns, judged by when each began, the
// first call out of order the one that began first.
#include "talven-trace/trace_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tracefile;
using talven_trace::CallOrder;

namespace {

// One record: its kind, thread and start; a DataCom's run in µs, an idle
// run's last poll.
struct Call {
    uint16_t kind;
    uint32_t thread;
    uint64_t beganUs;
    // For a DataCom this must not lie before beganUs, or the unsigned subtraction in judged()
    // wraps.
    uint64_t untilUs = 0; // DataCom: its end; IdlePolls: its last poll
    // Read for a DataCom only; the other kinds ignore it.
    bool outstanding = true;
};

struct OrderCase {
    const char *name;
    std::vector<Call> written; // in the order their records were written
    const char *first;         // what the first break says; nullptr: none
    // Compared, like firstThread, only when first is not nullptr.
    uint64_t firstUs;
    uint32_t firstThread;
    uint64_t breaks;
};

// Builds a Record from each Call and feeds them to CallOrder in written order, so that a case can
// put a call's record after those of calls that began later.
CallOrder judged(const std::vector<Call> &written)
{
    CallOrder order(std::nullopt);
    uint64_t position = 0;
    for (const Call &call : written) {
        Record record;
        record.kind = call.kind;
        record.thread = call.thread;
        record.timeUs = call.beganUs;
        // Positions rise by 64 from 0, so each record has its own.
        record.position = position;
        position += 64;
        if (call.kind == kDataCom) {
            // Microseconds to nanoseconds: a run from 200 to 300 becomes 100000. The 32-bit field
            // holds a little over four seconds.
            record.durationNs = static_cast<uint32_t>((call.untilUs - call.beganUs) * 1000);
            record.flags = call.outstanding ? kFlagOutstanding : 0;
        }
        if (call.kind == kIdlePolls) {
            // Two polls, the first at timeUs and the last at idleLastTimeUs, as 150 and 280 in the
            // second case.
            record.idleCount = 2;
            record.idleLastTimeUs = call.untilUs;
        }
        order.add(record);
    }
    return order;
}

// Starts every case at time 0 on thread 1, before the other calls.
const Call kFlash{kFlashLocalRegister, 1, 0};

// The expected times follow from the overlaps: in the first case the poll at 250 falls 50 µs into
// the DataCom that began at 200. The second and third expect two breaks, the overlapping poll and
// the DataCom whose outstanding is false. In the third, that DataCom at 500 is written before the
// one running from 200 to 600, yet the poll at 300 is first.
const OrderCase kCases[] = {
    {"a frame offered inside a DataCom of another thread, recorded before it",
     {kFlash, {kComCommunication, 1, 100}, {kComCommunication, 2, 250}, {kDataCom, 1, 200, 300}},
     "ComCommunication while DataCom ran on thread 1 (from 50 µs before)",
     250,
     2,
     1},
    {"a run of idle polls begun before a DataCom of another thread and polled on in it",
     {kFlash,
      {kComCommunication, 1, 100},
      {kIdlePolls, 2, 150, 280},
      {kDataCom, 1, 200, 300},
      {kDataCom, 1, 400, 410, false}},
     "ComCommunication while DataCom ran on thread 1 (from 80 µs before)",
     280,
     2,
     2},
    {"a later fault recorded first",
     {kFlash,
      {kComCommunication, 1, 100},
      {kComCommunication, 2, 300},
      {kDataCom, 3, 500, 505, false},
      {kDataCom, 1, 200, 600}},
     "ComCommunication while DataCom ran on thread 1",
     300,
     2,
     2},
    {"a poll begun inside a DataCom, recorded after it",
     {kFlash, {kComCommunication, 1, 100}, {kDataCom, 1, 200, 300}, {kComCommunication, 2, 250}},
     "ComCommunication while DataCom ran on thread 1",
     250,
     2,
     1},
    {"DataComs of two threads at once, as the guide allows",
     {kFlash, {kComCommunication, 1, 100}, {kDataCom, 2, 250, 350}, {kDataCom, 1, 200, 400}},
     nullptr,
     0,
     0,
     0},
    {"a setting begun before the first poll, recorded after it",
     {kFlash, {kComCommunication, 1, 100}, {kSetComInfo, 3, 50}},
     nullptr,
     0,
     0,
     0},
    {"a setting begun inside the polling loop",
     {kFlash, {kComCommunication, 1, 100}, {kSetComInfo, 3, 150}},
     "SetComInfo after the polling loop began",
     150,
     3,
     1},
};

std::string caseName(const ::testing::TestParamInfo<OrderCase> &info)
{
    std::string name;
    // GoogleTest takes only letters, digits and underscores here, and the names must stay unique
    // after the replacement. The cast is needed because isalnum() is undefined for negative
    // values.
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class CallOrderByStart : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CallOrderByStart, NamesTheFirstCallOutOfOrderByWhenItBegan)
{
    const OrderCase &c = GetParam();
    const CallOrder order = judged(c.written);
    EXPECT_EQ(order.breaks(), c.breaks);
    // No break is expected, so first() must be empty and the checks below, which dereference it,
    // are skipped.
    if (!c.first) {
        EXPECT_FALSE(order.first()) << order.first()->what;
        return;
    }
    ASSERT_TRUE(order.first());
    // A substring is enough, so a case may leave out the "(from 50 µs before)" part, as the third
    // does.
    EXPECT_NE(order.first()->what.find(c.first), std::string::npos) << order.first()->what;
    EXPECT_EQ(order.first()->timeUs, c.firstUs);
    EXPECT_EQ(order.first()->thread, c.firstThread);
}

// Each row runs as a test of its own, with caseName() supplying the end of its name.
INSTANTIATE_TEST_SUITE_P(Records, CallOrderByStart, ::testing::ValuesIn(kCases), caseName);

} // namespace
