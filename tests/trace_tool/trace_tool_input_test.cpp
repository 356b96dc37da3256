// SPDX-License-Identifier: MIT
// talven-trace on what is not a sound trace, a command line it cannot take
// and a trace still being written: damaged, cut and hostile files get one
// clear message and their exit code from every command, and --follow shows
// each call as it is made until the library is unloaded.
#include "trace_site.h"
#include "trace_tool_runs.h"

#include "trace/trace_format.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

// A file cut short (a copy that stopped, a full disk): read up to the cut
// and said to be shorter than its header states, not damaged; not a
// replay that succeeded.
TEST(CutTraces, AreSaidToBeShorterThanTheirHeaderStates)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("cut.trace");
    writeFile(path, soundTrace().substr(0, kHeaderBytes + 3000));
    const std::string cut = "the file is shorter than its header states, at " +
                            std::to_string(kHeaderBytes + 3000) + " of " +
                            std::to_string(soundTrace().size()) + " bytes";
    const ToolRun summary = runTrace({"summary", path});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_TRUE(contains(summary.out, cut)) << summary.out;
    EXPECT_FALSE(contains(summary.out, "damaged")) << summary.out;
    const std::vector<nlohmann::json> lines = jsonLines(runTrace({"calls", path, "--json"}).out);
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(lines.back()["cut_bytes"].get<uint64_t>(), 0u);
    EXPECT_EQ(lines.back()["damaged_bytes"].get<uint64_t>(), 0u);
    const ToolRun replay = runTrace({"replay", path});
    EXPECT_EQ(replay.exitCode, 3) << replay.out << replay.err;
    EXPECT_TRUE(contains(replay.err, path + ": " + cut + ": the ")) << replay.err;
    EXPECT_TRUE(contains(replay.err, " calls in it matched")) << replay.err;
    EXPECT_FALSE(contains(replay.out, "all ")) << replay.out;
}

// Every record of the ring with its thread changed, its check no longer
// matching.
std::string everyRecordDamaged()
{
    std::string trace = soundTrace();
    const uint64_t head = load64(reinterpret_cast<const unsigned char *>(&trace[kHeadAt]));
    for (uint64_t at = 0; at < head;) {
        const uint32_t size =
            load32(reinterpret_cast<const unsigned char *>(&trace[kHeaderBytes + at]) + kSizeAt);
        trace[kHeaderBytes + at + kThreadAt] ^= 0x40;
        at += alignedSize(size);
    }
    return trace;
}

struct NothingCase {
    const char *name;
    std::function<std::string()> bytes;
    int exitCode;
};

// A replay that made no call is no success, whatever left it nothing.
TEST(NothingToReplay, IsNoSuccess)
{
    const NothingCase cases[] = {
        {"every record damaged", everyRecordDamaged, 3},
        {"a write position 1000 laps ahead",
         [] {
             const std::string &trace = soundTrace();
             const uint64_t head = load64(reinterpret_cast<const unsigned char *>(&trace[kHeadAt]));
             return withHeaderField(trace, kHeadAt, head + 1000 * (trace.size() - kHeaderBytes), 8,
                                    false);
         },
         4},
    };
    testsupport::ScratchDir dir;
    for (const NothingCase &c : cases) {
        const std::string path = dir.file("nothing.trace");
        writeFile(path, c.bytes());
        const ToolRun replay = runTrace({"replay", path});
        EXPECT_EQ(replay.exitCode, c.exitCode) << c.name << ": " << replay.out << replay.err;
        EXPECT_TRUE(contains(replay.err, path + ": no call to replay")) << c.name << replay.err;
        EXPECT_FALSE(contains(replay.out, "matched")) << c.name << replay.out;
    }
}

// What is not a regular file is never opened: a FIFO with no writer would
// block every command for ever, and opening a device may do something.
TEST(NotARegularFile, IsRefusedByEveryCommandWithoutOpeningIt)
{
    testsupport::ScratchDir dir;
    const std::string fifo = dir.file("trace.fifo"), socketFile = dir.file("trace.socket");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketFile.size(), sizeof address.sun_path);
    std::copy(socketFile.begin(), socketFile.end(), address.sun_path);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const std::pair<std::string, const char *> files[] = {
        {fifo, "a FIFO"}, {socketFile, "a socket"}, {"/dev/zero", "a device"}};
    for (const auto &[path, kind] : files) {
        for (const std::vector<std::string> &command :
             std::vector<std::vector<std::string>>{{"summary", path},
                                                   {"calls", path},
                                                   {"calls", path, "--follow"},
                                                   {"replay", path},
                                                   {"capture", path, dir.file("out.pcap")}}) {
            const ToolRun run = runTrace(command);
            EXPECT_EQ(run.exitCode, 3) << command[0] << " " << path << ": " << run.err;
            EXPECT_TRUE(contains(run.err, path + ": not a regular file but " + kind)) << run.err;
        }
    }
    close(listening);
}

// /dev/stdin that is a file, as `talven-trace summary /dev/stdin < site.trace`
// gives it, is read as that file.
TEST(StandardInput, ThatIsATraceFileIsReadAsThatFile)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("site.trace");
    writeFile(path, soundTrace());
    const ToolRun summary = testsupport::runTool(
        "/bin/sh", {"-c", "exec \"$0\" summary /dev/stdin < \"$1\"", TALVEN_TRACE_TOOL_EXE, path},
        60000);
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_TRUE(contains(summary.out, "exchanges: 2 replied")) << summary.out;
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

// An exchange, then a poll of the host's loop a moment later, which brings
// out the calls the trace build gathered before it.
bool exchangeThenPoll(TraceSite &site, uint8_t &trigger, const QByteArray &reply)
{
    const bool offered = exchange(site.api(), trigger, reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    site.api().ComCommunication();
    return offered;
}

TEST(TraceFollow, ShowsEachCallAsItIsMadeUntilTheUnload)
{
    TraceSite site;
    site.writeSettings("ring_size = 64K\n");
    ASSERT_TRUE(site.load());
    uint8_t trigger = 0;
    std::vector<int16_t> registers(4096);
    site.api().FlashLocalRegister(&trigger, registers.data(), 4096);
    const auto exchangeAndPoll = [&](const QByteArray &reply) {
        return exchangeThenPoll(site, trigger, reply);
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

// A trace still being copied in, by a copy slower than the time after
// which a record counts as torn: followed until its unload, all of it
// read and none of it called damaged.
TEST(TraceFollow, ReadsAFileStillBeingCopiedInUntilTheUnload)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("copied.trace");
    const std::string &trace = soundTrace();
    writeFile(path, trace.substr(0, kHeaderBytes + 1000));
    testsupport::ChildProcess follower;
    ASSERT_TRUE(follower.start(TALVEN_TRACE_TOOL_EXE, {"calls", path, "--follow", "--json"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (std::size_t at = kHeaderBytes + 1000; at < trace.size(); at += 100000) {
        std::ofstream(path, std::ios::binary | std::ios::app) << trace.substr(at, 100000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const testsupport::Exit exit = follower.waitForExit(20000);
    ASSERT_TRUE(exit.ended) << follower.out();
    EXPECT_EQ(exit.code, 0) << follower.err();
    const std::vector<nlohmann::json> followed = jsonLines(follower.out());
    const std::vector<nlohmann::json> whole = jsonLines(runTrace({"calls", path, "--json"}).out);
    ASSERT_GE(followed.size(), 3u);
    EXPECT_EQ(followed.size(), whole.size());
    EXPECT_EQ(followed[followed.size() - 2]["kind"], "Unload");
    EXPECT_EQ(followed.back()["damaged_bytes"], 0);
    EXPECT_EQ(followed.back()["records"], whole.back()["records"]);
}

// A follower held back while the ring wraps over what it has not read
// yet: the gap is marked where it fell, counted as written over (not
// damaged) with the calls it held, and every call of the run is either
// shown or counted in a gap.
TEST(TraceFollow, MarksWhatWasWrittenOverBeforeItCouldBeReadAndCountsItsCalls)
{
    TraceSite site;
    site.writeSettings("ring_size = 64K\n");
    ASSERT_TRUE(site.load());
    uint8_t trigger = 0;
    std::vector<int16_t> registers(4096);
    site.api().FlashLocalRegister(&trigger, registers.data(), 4096);
    ASSERT_TRUE(exchangeThenPoll(site, trigger, QByteArray(2403, 'a')));
    const std::string trace = site.onlyFile(".trace");
    testsupport::ChildProcess follower;
    ASSERT_TRUE(follower.start(TALVEN_TRACE_TOOL_EXE, {"calls", trace, "--follow", "--json"}));
    ASSERT_TRUE(waitForOutput(follower, "\"kind\":\"DataCom\"", 1)) << follower.err();
    follower.signal(SIGSTOP);
    for (int i = 0; i < 100; ++i) // some four laps of the ring
        exchange(site.api(), trigger, QByteArray(2403, static_cast<char>(i)));
    exchangeThenPoll(site, trigger, QByteArray(2403, 'z'));
    follower.signal(SIGCONT);
    ASSERT_TRUE(waitForOutput(follower, "\"kind\":\"gap\"", 1)) << follower.out();
    site.unload();
    const testsupport::Exit exit = follower.waitForExit(20000);
    ASSERT_TRUE(exit.ended);
    EXPECT_EQ(exit.code, 0) << follower.err();

    uint64_t shown = 0, inGaps = 0;
    const std::vector<nlohmann::json> lines = jsonLines(follower.out());
    for (const nlohmann::json &line : lines) {
        const std::string kind = line["kind"];
        // Idle polls are counted apart from the calls with a record of their own.
        shown += kind != "trace" && kind != "end" && kind != "gap" && kind != "Load" &&
                 kind != "Unload" && kind != "IdlePolls";
        inGaps += kind == "gap" ? line["calls"].get<uint64_t>() : 0;
    }
    ASSERT_FALSE(lines.empty());
    const nlohmann::json &end = lines.back();
    EXPECT_EQ(end["damaged_bytes"], 0);
    EXPECT_GE(end["gaps"].get<uint64_t>(), 1u);
    EXPECT_EQ(end["gap_calls"], inGaps);
    const ReadTrace after = readTrace(trace);
    EXPECT_EQ(shown + inGaps, after.header.recordedCalls()) << follower.out();
    EXPECT_GT(inGaps, 50u);
}

} // namespace
