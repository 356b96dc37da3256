// SPDX-License-Identifier: MIT
// How a talven-host run ends and paces itself: stop signals during a wait,
// reconnecting to a device that stays away, and frames whose lengths no
// reply could have.
#include "host_run/scan_loop.h"
#include "scratch_dir.h"
#include "silent_listener.h"
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::ChildProcess;
using testsupport::contains;
using testsupport::occurrences;
using testsupport::runHost;
using testsupport::ScratchDir;
using testsupport::SilentListener;
using testsupport::Simulator;
using testsupport::SimulatorCounts;
using testsupport::ToolRun;

constexpr int kRunMs = 30000;
constexpr int kStopMs = 5000;

int lineCount(const std::string &path)
{
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}

QJsonObject summaryOf(const ChildProcess &child)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(child.out())).object();
}

struct StopCase {
    const char *name;
    int signal;
    int exitCode;
};

void PrintTo(const StopCase &c, std::ostream *out) { *out << c.name; }

class StopDuringAWait : public ::testing::TestWithParam<StopCase> {};

// The third reply never comes and the timeout is an hour: the stop signal
// ends the wait at once, and the run still writes its summary and files
// from the two scans it took.
TEST_P(StopDuringAWait, EndsItAtOnceWithTheSummaryAndTheFiles)
{
    ScratchDir dir;
    ChildProcess host;
    ASSERT_TRUE(
        host.start(TALVEN_HOST_EXE,
                   {"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet", "--plot", "", "--scans",
                    "0", "--timeout", "3600000", "--sim-fault", "stall", "--sim-fault-every", "3",
                    "--csv", dir.file("last.csv"), "--dump", dir.file("dump.txt")}));
    // A wait of a second is announced, with what it waits for.
    ASSERT_TRUE(host.waitForErr("waiting 1.0 s of 3600.0 s for the reply from 127.0.0.1:", kRunMs))
        << host.err();
    EXPECT_TRUE(contains(host.err(), "0 of 2403 bytes so far")) << host.err();
    host.signal(GetParam().signal);
    const testsupport::Exit exit = host.waitForExit(kStopMs);
    ASSERT_TRUE(exit.ended) << "still waiting after the signal";
    EXPECT_EQ(exit.code, GetParam().exitCode) << host.err();
    const QJsonObject summary = summaryOf(host);
    EXPECT_TRUE(summary["interrupted"].toBool());
    EXPECT_EQ(summary["exit_code"].toInt(), GetParam().exitCode);
    EXPECT_EQ(summary["scans_done"].toInt(), 2);
    EXPECT_EQ(summary["scans_failed"].toInt(), 0) << "an interrupted wait is no failed exchange";
    EXPECT_EQ(summary["last_scan"].toObject()["scan"].toInt(), 2);
    EXPECT_EQ(lineCount(dir.file("dump.txt")), 2);
    EXPECT_EQ(lineCount(dir.file("last.csv")), 1 + 761);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringAWait,
                         ::testing::Values(StopCase{"Interrupt", SIGINT, 130},
                                           StopCase{"Terminate", SIGTERM, 143}),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                             return std::string(info.param.name);
                         });

struct SecondStopCase {
    const char *name;
    int first;
    int second;
};

void PrintTo(const SecondStopCase &c, std::ostream *out) { *out << c.name; }

class SecondStop : public ::testing::TestWithParam<SecondStopCase> {};

// After the first stop signal the run writes its files; one that would
// take forever (a FIFO that nobody reads) is cut short by a second signal
// of either kind, which ends the process as if it were not caught.
TEST_P(SecondStop, EndsTheProcessOutright)
{
    ScratchDir dir;
    const std::string unread = dir.file("unread.csv");
    ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
    ChildProcess host;
    ASSERT_TRUE(host.start(TALVEN_HOST_EXE,
                           {"--library", TALVEN_LIBRARY_FILE, "--quiet", "--plot", "", "--scans",
                            "0", "--dump", dir.file("dump.txt"), "--csv", unread}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs);
    while (lineCount(dir.file("dump.txt")) == 0 && host.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(lineCount(dir.file("dump.txt")), 0) << host.err();
    host.signal(GetParam().first);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(host.running()) << "the unread CSV should hold the run: " << host.err();
    host.signal(GetParam().second);
    const testsupport::Exit exit = host.waitForExit(kStopMs);
    ASSERT_TRUE(exit.ended) << "still writing after the second signal";
    EXPECT_EQ(exit.code, -GetParam().second) << host.err();
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondStop,
                         ::testing::Values(SecondStopCase{"InterruptTwice", SIGINT, SIGINT},
                                           SecondStopCase{"TerminateThenInterrupt", SIGTERM,
                                                          SIGINT}),
                         [](const ::testing::TestParamInfo<SecondStopCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(StopDuringAConnect, EndsTheAttemptAtOnce)
{
    SilentListener device;
    ASSERT_NE(device.port(), 0);
    const std::string endpoint = "127.0.0.1:" + std::to_string(device.port());
    ChildProcess host;
    ASSERT_TRUE(
        host.start(TALVEN_HOST_EXE, {"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet",
                                     "--plot", "", "--device", endpoint, "--timeout", "3600000"}));
    ASSERT_TRUE(
        host.waitForErr("waiting 1.0 s of 3600.0 s for a connection to " + endpoint, kRunMs))
        << host.err();
    host.signal(SIGINT);
    const testsupport::Exit exit = host.waitForExit(kStopMs);
    ASSERT_TRUE(exit.ended) << "still connecting after the signal";
    EXPECT_EQ(exit.code, 130) << host.err();
    EXPECT_TRUE(summaryOf(host)["interrupted"].toBool());
    EXPECT_EQ(summaryOf(host)["scans_failed"].toInt(), 0);
}

// On a terminal, scan lines and all, the status line shows the wait as it
// goes ("script" gives the run a terminal of its own).
TEST(WaitOnATerminal, IsShownAsItGoes)
{
    const std::string command = std::string("'") + TALVEN_HOST_EXE + "' --library '" +
                                TALVEN_LIBRARY_FILE +
                                "' --plot '' --sim-fault stall --timeout 1000 --retries 1";
    const ToolRun run =
        testsupport::runTool("/usr/bin/script", {"-qefc", command, "/dev/null"}, kRunMs);
    ASSERT_TRUE(run.inTime);
    EXPECT_EQ(run.exitCode, 5) << run.out;
    EXPECT_TRUE(contains(run.out, "\rwaiting 0.")) << run.out;
    EXPECT_TRUE(contains(run.out, "s of 1.0 s for the reply from 127.0.0.1:")) << run.out;
    // Cleared before the next line.
    EXPECT_TRUE(contains(run.out, "\r\033[Ktalven-host: timeout")) << run.out;
}

// A device that drops every connection: the host waits longer and longer
// between attempts, and says so once rather than once per attempt.
TEST(DeviceThatStaysAway, IsRetriedWithAGrowingPauseAndReportedOnce)
{
    Simulator sim({"--bind", "127.0.0.1", "--port", "0", "--fault", "refuse"});
    ASSERT_FALSE(sim.device().empty()) << "simulator said: " << sim.greeting();
    ChildProcess host;
    ASSERT_TRUE(host.start(TALVEN_HOST_EXE,
                           {"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet", "--plot", "",
                            "--device", sim.device(), "--retries", "1000000"}));
    // The pauses run 0, 0.1, 0.2, 0.4, 0.8, 1.6 s: the sixth is the first
    // to last a second.
    ASSERT_TRUE(host.waitForErr("for the next attempt to reach " + sim.device(), kRunMs))
        << host.err();
    host.signal(SIGINT);
    const testsupport::Exit exit = host.waitForExit(kStopMs);
    ASSERT_TRUE(exit.ended);
    EXPECT_EQ(exit.code, 130) << host.err();
    const SimulatorCounts counts = sim.stop();
    ASSERT_TRUE(counts.reported);
    EXPECT_GE(counts.connections, 6);
    EXPECT_LE(counts.connections, 8);
    EXPECT_EQ(occurrences(host.err(), "lost before any reply byte"), 1) << host.err();
    EXPECT_EQ(summaryOf(host)["scans_failed"].toInt(), counts.connections);
}

// The pause before each reconnect, as the manual states it: none after the
// first failure, 0.1 s after the second, doubling, 5 s from then on.
TEST(ReconnectPause, GrowsFromNothingToItsCeiling)
{
    const struct {
        int failures;
        int pauseMs;
    } kPauses[] = {{0, 0},     {1, 0},       {2, 100},       {3, 200},  {4, 400},
                   {5, 800},   {6, 1600},    {7, 3200},      {8, 5000}, {9, 5000},
                   {30, 5000}, {1000, 5000}, {INT_MAX, 5000}};
    for (const auto &pause : kPauses)
        EXPECT_EQ(host_run::reconnectPauseMs(pause.failures), pause.pauseMs)
            << "after " << pause.failures << " failures in a row";
}

// A port on 127.0.0.1 that nothing listens on: connecting is refused.
int refusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// A device that refuses, with retries for minutes: the first refusal is
// said at once, then a reminder every 10 s with the attempts so far and
// the last reason, on standard error that is not a terminal.
TEST(DeviceThatRefuses, IsReportedAtOnceAndThenRemindedOf)
{
    const int port = refusingPort();
    ASSERT_NE(port, 0);
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    ChildProcess host;
    ASSERT_TRUE(
        host.start(TALVEN_HOST_EXE, {"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet",
                                     "--plot", "", "--device", endpoint, "--retries", "100"}));
    const std::string refused = "cannot connect to " + endpoint + ": Connection refused";
    ASSERT_TRUE(host.waitForErr(refused + " (failures in a row: 1 of 100)", kRunMs)) << host.err();
    EXPECT_FALSE(contains(host.err(), "still failing")) << host.err();
    ASSERT_TRUE(host.waitForErr("; the last: " + refused + "\n", kRunMs)) << host.err();
    host.signal(SIGINT);
    const testsupport::Exit exit = host.waitForExit(kStopMs);
    ASSERT_TRUE(exit.ended);
    EXPECT_EQ(exit.code, 130) << host.err();
    EXPECT_TRUE(std::regex_search(
        host.err(), std::regex("talven-host: still failing after 10 s: [0-9]+ failed attempts in "
                               "a row \\(of 100 allowed\\); the last: ")))
        << host.err();
    EXPECT_EQ(occurrences(host.err(), "still failing"), 1) << host.err();
}

struct FrameCase {
    const char *name;
    const char *field; // MISDRIVING_SEND_LENGTH or MISDRIVING_REPLY_LENGTH
    const char *value;
    const char *message;
};

void PrintTo(const FrameCase &c, std::ostream *out) { *out << c.field << "=" << c.value; }

class FrameBeyondAnyReply : public ::testing::TestWithParam<FrameCase> {};

// The host takes the library at its word only as far as a reply can go: a
// frame outside that is the library's fault, exit 3, never an allocation
// of gigabytes or a timeout.
TEST_P(FrameBeyondAnyReply, IsALibraryFaultNamingTheField)
{
    Simulator sim({"--bind", "127.0.0.1", "--port", "0"});
    ASSERT_FALSE(sim.device().empty());
    ASSERT_EQ(::setenv(GetParam().field, GetParam().value, 1), 0);
    const ToolRun host =
        runHost({"--library", MISDRIVING_LIBRARY_FILE, "--device", sim.device()}, kRunMs);
    ::unsetenv(GetParam().field);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 3) << host.err;
    EXPECT_TRUE(contains(host.err, "giving up: the library misdrove the exchange: ")) << host.err;
    EXPECT_TRUE(contains(host.err, GetParam().message)) << host.err;
    EXPECT_EQ(host.summary["scans_failed"].toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameBeyondAnyReply,
    ::testing::Values(
        FrameCase{"LargestReply", "MISDRIVING_REPLY_LENGTH", "2147483647",
                  "the frame's replyLength is 2147483647, "
                  "the register area holds 4096 registers"},
        FrameCase{"TwoBillionReply", "MISDRIVING_REPLY_LENGTH", "2000000000",
                  "replyLength is 2000000000"},
        FrameCase{"OnePastTheRegisters", "MISDRIVING_REPLY_LENGTH", "4097", "replyLength is 4097"},
        FrameCase{"NegativeReply", "MISDRIVING_REPLY_LENGTH", "-1", "replyLength is -1"},
        FrameCase{"EmptyReply", "MISDRIVING_REPLY_LENGTH", "0", "replyLength is 0"},
        FrameCase{"NegativeRequest", "MISDRIVING_SEND_LENGTH", "-1",
                  "the frame's sendLength is -1, its sendBytes hold 16"},
        FrameCase{"RequestPastItsBytes", "MISDRIVING_SEND_LENGTH", "17", "sendLength is 17"}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

} // namespace
