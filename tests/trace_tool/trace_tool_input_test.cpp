// SPDX-License-Identifier: MIT
// talven-trace on what is not a sound trace, a command line it cannot take
// and a trace still being written: damaged, cut and hostile files get one
// clear message and their exit code from every command, and --follow shows
// each call as it is made until the library is unloaded.
#include "trace_site.h"
#include "trace_tool_runs.h"

#include "trace/trace_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using testsupport::contains;
using testsupport::ToolRun;
using namespace tracefile;

namespace {

// One trace of two scans, made once for the tests that damage copies of it.
const std::string &soundTrace()
{
    static const TraceToolSite site;
    static const std::string trace = [] {
        EXPECT_EQ(runTracedHost(site, {"--scans", "2", "--sim-scan-period", "0"}).exitCode, 0);
        return testsupport::fileText(site.trace());
    }();
    return trace;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string withHeaderField(std::string trace, uint32_t at, uint64_t value, int bytes, bool recheck)
{
    auto *h = reinterpret_cast<unsigned char *>(&trace[0]);
    storeLittle(h + at, value, bytes);
    if (recheck)
        store32(h + kIdentityCheckAt, checkValue(h, kIdentityCheckAt));
    return trace;
}

struct BadTrace {
    const char *name;
    std::function<std::string()> bytes; // null: no file at all
    const char *message;
};

const BadTrace kBadTraces[] = {
    {"Missing", nullptr, "cannot read "},
    {"Empty", [] { return std::string(); }, "not a trace file: 0 bytes, shorter than"},
    {"Text", [] { return std::string(5000, 'x'); }, "not a trace file of TALVEN_TCP's trace build"},
    {"CutInItsHeader", [] { return soundTrace().substr(0, 1000); },
     "not a trace file: 1000 bytes, shorter than a trace's header"},
    {"HeaderDamaged", [] { return withHeaderField(soundTrace(), kRingBytesAt, 12345, 8, false); },
     "the trace's header is damaged"},
    {"RingOfAPetabyte",
     [] { return withHeaderField(soundTrace(), kRingBytesAt, uint64_t(1) << 50, 8, true); },
     "the trace's header is damaged"},
    {"WritePositionHostile",
     [] { return withHeaderField(soundTrace(), kHeadAt, uint64_t(1) << 63, 8, false); },
     "the trace's write position is damaged"},
    {"AnotherVersion", [] { return withHeaderField(soundTrace(), kVersionAt, 2, 4, true); },
     "trace format version 2, this reader reads 1"},
};

void PrintTo(const BadTrace &bad, std::ostream *out) { *out << bad.name; }

class BadTraces : public ::testing::TestWithParam<BadTrace> {};

TEST_P(BadTraces, GetOneClearMessageAndExitCode3FromEveryCommand)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("bad.trace");
    if (GetParam().bytes)
        writeFile(path, GetParam().bytes());
    for (const std::vector<std::string> &command :
         std::vector<std::vector<std::string>>{{"summary", path},
                                               {"calls", path, "--json"},
                                               {"calls", path, "--follow"},
                                               {"replay", path},
                                               {"capture", path, dir.file("out.pcap")}}) {
        const ToolRun run = runTrace(command);
        EXPECT_EQ(run.exitCode, 3) << command[0] << ": " << run.err;
        EXPECT_TRUE(contains(run.err, "talven-trace: ")) << run.err;
        EXPECT_TRUE(contains(run.err, path)) << run.err;
        EXPECT_TRUE(contains(run.err, GetParam().message)) << command[0] << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadTraces, ::testing::ValuesIn(kBadTraces),
                         [](const auto &info) { return std::string(info.param.name); });

// The commands that need whole records, capture where the build has it.
std::vector<std::vector<std::string>> replayAndCapture(const std::string &trace,
                                                       const std::string &capture)
{
    std::vector<std::vector<std::string>> commands = {{"replay", trace}};
#ifdef TRACE_TOOL_CAPTURE
    commands.push_back({"capture", trace, capture});
#else
    (void)capture;
#endif
    return commands;
}

// The third record of the ring, where the first whole ComCommunication
// comes after the load and the settings: its thread field changed.
std::string damagedInTheMiddle()
{
    std::string trace = soundTrace();
    uint64_t at = kHeaderBytes;
    for (int record = 0; record < 4; ++record)
        at += alignedSize(load32(reinterpret_cast<const unsigned char *>(&trace[at]) + kSizeAt));
    trace[at + kThreadAt] ^= 0x40;
    return trace;
}

TEST(DamagedTraces, AreReadAroundTheDamageAndNotReplayedAcrossIt)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("damaged.trace");
    writeFile(path, damagedInTheMiddle());
    const ToolRun summary = runTrace({"summary", path});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_TRUE(contains(summary.out, "  damaged: ")) << summary.out;
    const std::vector<nlohmann::json> lines = jsonLines(runTrace({"calls", path, "--json"}).out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["kind"], "end");
    EXPECT_GT(lines.back()["damaged_bytes"].get<uint64_t>(), 0u);
    for (const std::vector<std::string> &command : replayAndCapture(path, dir.file("out.pcap"))) {
        const ToolRun run = runTrace(command);
        EXPECT_EQ(run.exitCode, 3) << command[0] << ": " << run.out << run.err;
        EXPECT_TRUE(contains(run.err, ": damaged before position ")) << run.err;
    }
}

TEST(DamagedTraces, ACutOffEndIsReadUpToItsLastWholeRecord)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("cut.trace");
    writeFile(path, soundTrace().substr(0, kHeaderBytes + 3000));
    const ToolRun replay = runTrace({"replay", path});
    EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
    EXPECT_TRUE(contains(replay.out, "matched")) << replay.out;
    EXPECT_TRUE(contains(replay.out, "hold no whole record")) << replay.out;
}

TEST(LengthsOnlyTraces, CannotBeReplayedOrCapturedAndSaySo)
{
    TraceToolSite site(TALVEN_TRACE_LIBRARY_PATH, "replies = lengths\n");
    ASSERT_EQ(runTracedHost(site, {"--scans", "2", "--sim-scan-period", "0"}).exitCode, 0);
    const std::string trace = site.trace();
    EXPECT_TRUE(contains(runTrace({"summary", trace}).out, "replies kept as lengths only"));
    for (const std::vector<std::string> &command : replayAndCapture(trace, site.file("out.pcap"))) {
        const ToolRun run = runTrace(command);
        EXPECT_EQ(run.exitCode, 4) << command[0] << ": " << run.err;
        EXPECT_TRUE(contains(run.err, "the trace keeps replies as lengths only")) << run.err;
    }
}

struct Usage {
    std::vector<std::string> arguments;
    const char *error;
};

TEST(TraceToolUsage, EachMistakeIsNamedWithExitCode2)
{
    const Usage cases[] = {
        {{}, "which command? summary, calls, replay or capture"},
        {{"sum", "a.trace"}, "unknown command 'sum'"},
        {{"summary"}, "which trace file?"},
        {{"capture", "a.trace"}, "which capture file?"},
        {{"summary", "a.trace", "b.trace"}, "one trace file at a time"},
        {{"replay", "a.trace", "--follow"}, "--json and --follow go with calls"},
        {{"calls", "a.trace", "--gap", "5"}, "--gap goes with summary"},
        {{"summary", "a.trace", "--library", "x.so"}, "--library goes with replay"},
        {{"summary", "a.trace", "--gap", "0"}, "--gap needs a whole number from 1 to"},
        {{"calls", "a.trace", "--jsn"}, "unknown option '--jsn'"},
    };
    for (const Usage &usage : cases) {
        const ToolRun run = runTrace(usage.arguments);
        EXPECT_EQ(run.exitCode, 2) << usage.error;
        EXPECT_TRUE(contains(run.err, std::string("talven-trace: ") + usage.error)) << run.err;
        EXPECT_TRUE(contains(run.err, "Try 'talven-trace --help'.")) << run.err;
    }
}

// Waits, bounded, until the program's output holds `count` of `part`.
bool waitForOutput(testsupport::ChildProcess &follower, const std::string &part, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testsupport::occurrences(follower.out(), part) < count) {
        if (std::chrono::steady_clock::now() > deadline || !follower.running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(TraceFollow, ShowsEachCallAsItIsMadeUntilTheUnload)
{
    TraceSite site;
    site.writeSettings("ring_size = 64K\n");
    ASSERT_TRUE(site.load());
    uint8_t trigger = 0;
    std::vector<int16_t> registers(4096);
    site.api().FlashLocalRegister(&trigger, registers.data(), 4096);
    // Each exchange, then a poll of the host's loop a moment later, which
    // brings out the calls gathered before it.
    const auto exchangeAndPoll = [&](const QByteArray &reply) {
        const bool offered = exchange(site.api(), trigger, reply);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        site.api().ComCommunication();
        return offered;
    };
    ASSERT_TRUE(exchangeAndPoll(QByteArray(2403, 'a')));
    const std::string trace = site.onlyFile(".trace");

    testsupport::ChildProcess follower;
    ASSERT_TRUE(follower.start(TALVEN_TRACE_TOOL_EXE, {"calls", trace, "--follow"}));
    EXPECT_TRUE(waitForOutput(follower, "  DataCom: ", 1)) << follower.out() << follower.err();
    // Calls made after it began, a new thread's too, show as they come.
    std::thread([&] { site.api().QueryFinishFlag(); }).join();
    ASSERT_TRUE(exchangeAndPoll(QByteArray(21, 'b')));
    EXPECT_TRUE(waitForOutput(follower, "  DataCom: ", 2)) << follower.out();
    EXPECT_TRUE(contains(follower.out(), "QueryFinishFlag: returned 1")) << follower.out();
    EXPECT_TRUE(contains(follower.out(), "21 bytes read")) << follower.out();
    EXPECT_TRUE(follower.running());
    site.unload();
    const testsupport::Exit exit = follower.waitForExit(20000);
    EXPECT_TRUE(exit.ended);
    EXPECT_EQ(exit.code, 0) << follower.err();
    EXPECT_TRUE(contains(follower.out(), "  Unload")) << follower.out();
}

} // namespace
