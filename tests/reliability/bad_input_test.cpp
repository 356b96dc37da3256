// SPDX-License-Identifier: MIT
// Everything a host may get wrong at the boundary, in one table: null
// addresses, odd register counts, odd trigger values, calls out of order,
// settings changed between calls. Each row runs on a freshly loaded library
// with two guarded host memories, A and B; in the end each memory must hold
// exactly the row's outcome and nothing may be written outside them.
#include "guarded_host.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <functional>

namespace {

// Runs a table of call sequences against the loaded driver and compares what is left behind with
// what the row predicts. A row's steps drive a fresh GuardedHost, which records the result of each
// poll and holds both memories. The parameterised test then compares those results and has
// mismatch rebuild the expected registers from the row's layers. The replies are byte patterns
// that differ at every shared index, so a register's value shows which reply was written there
// last.
QByteArray pattern(int length, int start)
{
    QByteArray reply(length, '\0');
    for (int i = 0; i < length; ++i)
        reply[i] = static_cast<char>((start + i * 7) & 0xFF);
    return reply;
}

// The step of 7 is odd, so any 256 consecutive bytes hold every value once. Byte 19 is 133, which
// must arrive in its register as -123.
const QByteArray kFull = pattern(2403, 0); // every byte value, signs included
// Runs 3, 10, 17 up to 66, always 3 above kFull at the same index, so one reply laid over the
// other is visible in each register.
const QByteArray kShort = pattern(10, 3);

struct BadInputCase {
    const char *name;
    std::function<void(GuardedHost &)> steps;
    // Compared as a whole, so a row needs exactly one entry per h.poll call, in call order.
    std::vector<bool> offered; // what each poll returned: a frame or null
    // An empty {} means never written: trigger byte still 7 and all registers at their fill value.
    // {0, {}} means the trigger was cleared but no register changed.
    Outcome a;
    Outcome b;
};

using H = GuardedHost;

const BadInputCase kCases[] = {
    // Null addresses.
    {"null reply while a request is outstanding",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 1);
         h.dataCom(nullptr);
     },
     {true},
     {0, {}},
     {}},
    {"null reply with nothing outstanding",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 0);
         h.dataCom(nullptr);
     },
     {false},
     {0, {}},
     {}},
    {"null trigger byte: nothing is ever asked for",
     [](H &h) {
         // The library gets no trigger address, yet poll still writes 1 into A's own byte. That 1
         // must survive, hence the expected trigger of 1.
         h.flash(h.a, HostMemory::kRegisters, H::kNoTrigger);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
     },
     {false},
     {1, {}},
     {}},
    {"null register area: the trigger byte still clears",
     [](H &h) {
         h.flash(h.a, HostMemory::kRegisters, H::kNoArea);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
     },
     {true},
     {0, {}},
     {}},
    {"null ComInfo and callbacks leave the exchange alone",
     [](H &h) {
         h.lib.api().SetComInfo(nullptr);
         h.lib.api().RegistCallBackFuncIntf(nullptr, nullptr);
         h.flash(h.a);
         h.poll(h.a, 1);
         // The count is 4096 but the reply has 2403 bytes, so registers 2403 to 4095 must keep
         // their fill value.
         h.dataCom(&kFull);
     },
     {true},
     {0, {{&kFull, 2403}}},
     {}},

    // Register counts.
    {"count 0",
     [](H &h) {
         h.flash(h.a, 0);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
     },
     {true},
     {0, {}},
     {}},
    {"count -1",
     [](H &h) {
         h.flash(h.a, -1);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
     },
     {true},
     {0, {}},
     {}},
    {"count INT32_MIN",
     [](H &h) {
         h.flash(h.a, INT32_MIN);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
     },
     {true},
     {0, {}},
     {}},
    {"count below the reply length",
     [](H &h) {
         // Registers 0 to 63 take the reply; register 64 onwards must stay untouched although the
         // reply has bytes for them.
         h.flash(h.a, 64);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
     },
     {true},
     {0, {{&kFull, 64}}},
     {}},
    {"count above the reply length",
     [](H &h) {
         h.flash(h.a, HostMemory::kRegisters);
         h.poll(h.a, 1);
         h.dataCom(&kShort);
     },
     {true},
     {0, {{&kShort, 10}}},
     {}},

    // Trigger values other than 0 and 1 ask for nothing and are kept.
    {"trigger 2",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 2);
         h.dataCom(&kFull);
     },
     {false},
     {2, {}},
     {}},
    {"trigger 255",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 255);
         h.dataCom(&kFull);
     },
     {false},
     {255, {}},
     {}},
    {"trigger 0x80 (negative as a signed byte)",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 0x80);
         h.dataCom(&kFull);
     },
     {false},
     {0x80, {}},
     {}},

    // Calls out of order.
    {"DataCom before any ComCommunication",
     [](H &h) {
         // The trigger is set by hand because h.poll would also call ComCommunication, the very
         // call this row leaves out. No poll means an empty offered list.
         h.flash(h.a);
         *h.a.trigger() = 1;
         h.dataCom(&kFull);
     },
     {},
     {1, {}},
     {}},
    {"DataCom before any FlashLocalRegister",
     [](H &h) {
         h.dataCom(&kFull);
         h.flash(h.a);
     },
     {},
     {},
     {}},
    {"ComCommunication before FlashLocalRegister, then the right order",
     [](H &h) {
         h.poll(h.a, 1);
         h.flash(h.a);
         // The early poll was not offered a frame, so this reply must be dropped. If it were
         // written, registers 10 to 2402 would show it, since the later kShort covers only the
         // first 10.
         h.dataCom(&kFull);
         h.poll(h.a, 1);
         h.dataCom(&kShort);
     },
     {false, true},
     {0, {{&kShort, 10}}},
     {}},
    {"DataCom twice on one request, the host asking again in between",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
         *h.a.trigger() = 1;
         // No poll comes before this second reply; setting the trigger back to 1 is enough for it
         // to be taken. Registers 0 to 9 then hold kShort and 10 to 2402 still hold kFull.
         h.dataCom(&kShort, -1);
     },
     {true},
     {0, {{&kFull, 2403}, {&kShort, 10}}},
     {}},
    {"DataCom after the exchange is over",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 1);
         h.dataCom(&kShort);
         h.poll(h.a, 0);
         h.dataCom(&kFull);
     },
     {true, false},
     {0, {{&kShort, 10}}},
     {}},

    // Settings changed between calls: the latest ones count, the old memory
    // is not touched again.
    {"new memory between exchanges",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
         h.flash(h.b, 64);
         // The library now watches B, whose trigger is still 7, so this poll yields null and A's 1
         // is never cleared.
         h.poll(h.a, 1);
         h.poll(h.b, 1);
         h.dataCom(&kShort);
     },
     {true, false, true},
     {1, {{&kFull, 2403}}},
     {0, {{&kShort, 10}}}},
    {"new memory while a request is outstanding",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 1);
         *h.b.trigger() = 1;
         // B already asks when it replaces A, so the pending reply lands in B and clears B's
         // trigger, while A keeps its 1.
         h.flash(h.b);
         h.dataCom(&kFull);
     },
     {true},
     {1, {}},
     {0, {{&kFull, 2403}}}},
    {"register area withdrawn between exchanges",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
         h.flash(h.a, HostMemory::kRegisters, H::kNoArea);
         h.poll(h.a, 1);
         h.dataCom(&kShort);
     },
     {true, true},
     {0, {{&kFull, 2403}}},
     {}},
    {"count shrunk between exchanges",
     [](H &h) {
         h.flash(h.a);
         h.poll(h.a, 1);
         h.dataCom(&kShort);
         // Only registers 0 to 3 are overwritten, with 0, 7, 14 and 21; registers 4 to 9 keep
         // kShort's values from 31 up.
         h.flash(h.a, 4);
         h.poll(h.a, 1);
         h.dataCom(&kFull);
     },
     {true, true},
     {0, {{&kShort, 10}, {&kFull, 4}}},
     {}},
};

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, GivesThePromisedOutcomeAndWritesNothingElse)
{
    const BadInputCase &c = GetParam();
    GuardedHost host;
    c.steps(host);
    EXPECT_EQ(host.offered, c.offered) << "frames offered by the polls";
    // mismatch returns an empty string on agreement, so a failure prints the differences
    // themselves.
    EXPECT_EQ(host.mismatch(host.a, c.a), "") << "memory A";
    EXPECT_EQ(host.mismatch(host.b, c.b), "") << "memory B";
}

// A failure names its case, not the case's bytes.
void PrintTo(const BadInputCase &c, std::ostream *out) { *out << c.name; }

// GoogleTest accepts only letters, digits and underscores here and needs unique names. "count -1"
// becomes count__1, so two rows must differ in more than punctuation.
std::string caseName(const ::testing::TestParamInfo<BadInputCase> &info)
{
    std::string name;
    // The cast matters because isalnum is undefined for negative char values.
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Host, BadInput, ::testing::ValuesIn(kCases), caseName);

} // namespace
