// SPDX-License-Identifier: MIT
// A session recorded with talven-host --record and replayed, by
// rangefinder-sim --replay and by talven-host's built-in simulator, must
// give the host the same scans and the same failures in the same order;
// tshark must see in the recording what the host received; and a tcpdump
// capture of a live session must replay to the same scans.
#include "scratch_dir.h"
#include "tool_runs.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using testsupport::fileText;
using testsupport::runTool;
using testsupport::ScratchDir;
using testsupport::Simulator;
using testsupport::ToolRun;

constexpr int kRunMs = 60000;

// rangefinder-sim on 127.0.0.1, a port of its own, plus `arguments`.
std::vector<std::string> simulatorOn(const std::vector<std::string> &arguments)
{
    std::vector<std::string> all{"--bind", "127.0.0.1", "--port", "0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::string portOf(const Simulator &simulator)
{
    return simulator.device().substr(simulator.device().rfind(':') + 1);
}

// What a host run gave: its dump, its failure messages in order, each with
// the device's endpoint taken out (the ports differ).
struct HostResult {
    ToolRun run;
    std::string dump;
    std::vector<std::string> failures;
};

std::string withoutEndpoints(const std::string &text)
{
    static const std::regex endpoint("127\\.0\\.0\\.1:[0-9]+");
    return std::regex_replace(text, endpoint, "DEVICE");
}

HostResult runHost(const ScratchDir &dir, const std::string &name,
                   const std::vector<std::string> &arguments)
{
    const std::string dump = dir.file(name + ".dump");
    std::vector<std::string> all{"--dump", dump};
    all.insert(all.end(), arguments.begin(), arguments.end());
    HostResult result;
    result.run = testsupport::runHost(all, kRunMs);
    result.dump = fileText(dump);
    std::istringstream err(result.run.err);
    for (std::string line; std::getline(err, line);)
        if (line.find("(failures in a row") != std::string::npos)
            result.failures.push_back(withoutEndpoints(line));
    return result;
}

void expectSameRun(const HostResult &original, const HostResult &replayed)
{
    ASSERT_TRUE(replayed.run.inTime);
    EXPECT_EQ(replayed.run.exitCode, original.run.exitCode) << replayed.run.err;
    EXPECT_EQ(replayed.dump, original.dump) << "the scans differ";
    for (const char *key : {"scans_done", "scans_failed", "failures", "exit_code"})
        EXPECT_EQ(replayed.run.summary[key], original.run.summary[key]) << key;
    EXPECT_EQ(withoutEndpoints(replayed.run.summary["last_failure"].toString().toStdString()),
              withoutEndpoints(original.run.summary["last_failure"].toString().toStdString()));
    EXPECT_EQ(replayed.failures, original.failures) << "the failures differ, or their order";
}

std::vector<std::string> hostOptions(int scans)
{
    // Room for a dripped reply (about 0.2 s) to arrive whole on a loaded machine.
    return {"--scans", std::to_string(scans), "--timeout", "1000", "--retries", "3"};
}

std::vector<std::string> plus(std::vector<std::string> list, const std::vector<std::string> &more)
{
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

// Every fault mode in turn, recorded once, replayed by each replayer.
class CycledFaultSession : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new ScratchDir;
        // A pace of its own, so that the replay has recorded times to keep.
        Simulator simulator(simulatorOn(
            {"--seed", "7", "--fault", "cycle", "--fault-every", "3", "--scan-period", "20"}));
        ASSERT_FALSE(simulator.device().empty()) << simulator.greeting();
        original = new HostResult(
            runHost(*dir, "original",
                    plus(hostOptions(kScans),
                         {"--device", simulator.device(), "--record", dir->file("session.pcap")})));
    }
    static void TearDownTestSuite()
    {
        delete original;
        delete dir;
    }

    static constexpr int kScans = 40;
    static ScratchDir *dir;
    static HostResult *original;
};

ScratchDir *CycledFaultSession::dir = nullptr;
HostResult *CycledFaultSession::original = nullptr;

TEST_F(CycledFaultSession, TheOriginalRunMetEveryFailingFault)
{
    ASSERT_TRUE(original->run.inTime);
    EXPECT_EQ(original->run.exitCode, 0) << original->run.err;
    const QJsonObject failures = original->run.summary["failures"].toObject();
    for (const char *kind :
         {"timeout", "invalid_reply", "device_error_status", "connection_failed"})
        EXPECT_GT(failures[kind].toInt(), 0) << kind;
}

TEST_F(CycledFaultSession, RangefinderSimReplaysItFailureForFailure)
{
    Simulator replay(simulatorOn({"--replay", dir->file("session.pcap")}));
    ASSERT_FALSE(replay.device().empty()) << replay.greeting();
    expectSameRun(*original, runHost(*dir, "replayed",
                                     plus(hostOptions(kScans), {"--device", replay.device()})));
}

TEST_F(CycledFaultSession, TheBuiltInSimulatorReplaysItFailureForFailure)
{
    expectSameRun(*original,
                  runHost(*dir, "built-in",
                          plus(hostOptions(kScans), {"--sim-replay", dir->file("session.pcap")})));
}

TEST_F(CycledFaultSession, UnpacedReplayStillFailsAlike)
{
    Simulator replay(
        simulatorOn({"--replay", dir->file("session.pcap"), "--replay-pacing", "unpaced"}));
    ASSERT_FALSE(replay.device().empty()) << replay.greeting();
    expectSameRun(*original, runHost(*dir, "unpaced",
                                     plus(hostOptions(kScans), {"--device", replay.device()})));
}

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The replies the simulator sent intact, rebuilt from its truth file.
std::string repliesOfTruth(const std::string &truth)
{
    std::string replies;
    std::istringstream lines(truth);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        unsigned long number = 0;
        wire::Scan scan;
        fields >> number >> scan.timestamp;
        for (uint32_t d; fields >> d;)
            scan.distances.push_back(d);
        replies += wire::encodeReply(scan);
    }
    return replies;
}

// Its full path, or empty where it is not installed.
std::string programPath(const std::string &name)
{
    const ToolRun found = runTool("/bin/sh", {"-c", "command -v " + name}, 5000);
    return found.exitCode == 0 ? found.out.substr(0, found.out.find('\n')) : std::string();
}

TEST(RecordedSession, TsharkFollowsTheBytesTheHostSentAndReceived)
{
    const std::string tsharkPath = programPath("tshark");
    if (tsharkPath.empty())
        GTEST_SKIP() << "tshark is not installed";
    ScratchDir dir;
    Simulator simulator(simulatorOn({"--scan-period", "0", "--truth", dir.file("truth.txt")}));
    ASSERT_FALSE(simulator.device().empty()) << simulator.greeting();
    const HostResult host = runHost(
        dir, "host",
        {"--scans", "5", "--device", simulator.device(), "--record", dir.file("session.pcap")});
    ASSERT_EQ(host.run.exitCode, 0) << host.run.err;
    simulator.stop();

    const ToolRun tshark = runTool(
        tsharkPath, {"-r", dir.file("session.pcap"), "-q", "-z", "follow,tcp,raw,0"}, kRunMs);
    ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
    // Host to device unindented, device to host after a tab, hex.
    std::string sent, received;
    std::istringstream lines(tshark.out.substr(tshark.out.find("Node 1:")));
    std::string line;
    std::getline(lines, line);
    for (; std::getline(lines, line) && line.rfind("====", 0) != 0;)
        (line[0] == '\t' ? received : sent) += line.substr(line[0] == '\t' ? 1 : 0);

    std::string requests;
    for (int i = 0; i < 5; ++i)
        requests += scan::kScanRequest;
    EXPECT_EQ(sent, hexOf(requests));
    EXPECT_EQ(received, hexOf(repliesOfTruth(fileText(dir.file("truth.txt")))));
}

// Wireshark's own format: the recording converted to pcapng by editcap.
TEST(RecordedSession, AsPcapngHoldsTheSameSession)
{
    const std::string editcapPath = programPath("editcap");
    if (editcapPath.empty())
        GTEST_SKIP() << "editcap (with tshark) is not installed";
    ScratchDir dir;
    const HostResult host =
        runHost(dir, "host",
                {"--scans", "3", "--sim-scan-period", "0", "--sim-fault", "garble",
                 "--sim-fault-every", "2", "--record", dir.file("session.pcap")});
    ASSERT_EQ(host.run.exitCode, 0) << host.run.err;
    const ToolRun convert =
        runTool(editcapPath, {"-F", "pcapng", dir.file("session.pcap"), dir.file("session.pcapng")},
                kRunMs);
    ASSERT_EQ(convert.exitCode, 0) << convert.err;

    std::string listings[2];
    const char *names[2] = {"session.pcap", "session.pcapng"};
    for (int i = 0; i < 2; ++i) {
        const ToolRun list =
            runTool(RANGEFINDER_SIM_EXE, {"--replay", dir.file(names[i]), "--list"}, kRunMs);
        ASSERT_EQ(list.exitCode, 0) << list.err;
        listings[i] = list.out;
        listings[i].erase(listings[i].find(dir.file(names[i])), dir.file(names[i]).size());
    }
    EXPECT_EQ(listings[1], listings[0]);
    EXPECT_NE(listings[0].find("1 decode cleanly"), std::string::npos) << listings[0];
}

// tcpdump on the loopback interface (Ethernet framing) and on "any"
// (Linux cooked capture v2, which sees each loopback packet twice).
class LiveCapture : public ::testing::TestWithParam<const char *> {};

// One live session of six scans under tcpdump.
struct LiveSession {
    std::string notCapturing; // why tcpdump could not capture, if it could not
    bool dropped = false;     // tcpdump said the kernel dropped packets
    std::string listing;      // of the capture, once it holds every scan
    std::string tcpdumpSaid;
    HostResult live;
};

LiveSession captureLive(const std::string &tcpdumpPath, const std::string &interface,
                        const ScratchDir &dir, const std::string &file)
{
    LiveSession session;
    Simulator simulator(
        simulatorOn({"--scan-period", "10", "--fault", "split", "--fault-every", "2"}));
    if (simulator.device().empty()) {
        ADD_FAILURE() << simulator.greeting();
        return session;
    }
    // A snapshot length of what the session sends keeps the packet ring of
    // --immediate-mode from filling up.
    testsupport::ChildProcess tcpdump;
    tcpdump.start(tcpdumpPath, {"-i", interface, "--immediate-mode", "-U", "-n", "-s", "8192", "-B",
                                "8192", "-w", file, "tcp port " + portOf(simulator)});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tcpdump.running() && !testsupport::contains(tcpdump.err(), "listening on") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!testsupport::contains(tcpdump.err(), "listening on")) {
        session.notCapturing = tcpdump.err();
        return session;
    }

    session.live = runHost(dir, "live", {"--scans", "6", "--device", simulator.device()});
    // tcpdump takes and writes each packet as it comes (--immediate-mode,
    // -U), but on a busy machine the last ones may take a while.
    const auto written = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!testsupport::contains(
               session.listing =
                   runTool(RANGEFINDER_SIM_EXE, {"--replay", file, "--list"}, kRunMs).out,
               "6 scan requests, 6 replies") &&
           std::chrono::steady_clock::now() < written)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tcpdump.signal(SIGINT);
    tcpdump.waitForExit(10000);
    session.tcpdumpSaid = tcpdump.err();
    session.dropped = !testsupport::contains(session.tcpdumpSaid, "\n0 packets dropped by kernel");
    return session;
}

TEST_P(LiveCapture, ReplaysToTheSameScans)
{
    const std::string tcpdumpPath = programPath("tcpdump");
    if (tcpdumpPath.empty())
        GTEST_SKIP() << "tcpdump is not installed";
    ScratchDir dir;
    const std::string file = dir.file("live.pcap");
    // Packets the kernel dropped are lost to the capture: then try again.
    LiveSession session;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || session.dropped); ++attempt)
        session = captureLive(tcpdumpPath, GetParam(), dir, file);
    if (!session.notCapturing.empty())
        GTEST_SKIP() << "capturing is not permitted here: " << session.notCapturing;
    if (session.dropped)
        GTEST_SKIP() << "the kernel dropped packets of every capture: " << session.tcpdumpSaid;
    ASSERT_EQ(session.live.run.exitCode, 0) << session.live.run.err;
    ASSERT_TRUE(testsupport::contains(session.listing, "6 scan requests, 6 replies"))
        << session.listing << "tcpdump said: " << session.tcpdumpSaid;

    Simulator replay(simulatorOn({"--replay", file}));
    ASSERT_FALSE(replay.device().empty()) << replay.greeting();
    const HostResult replayed =
        runHost(dir, "replayed", {"--scans", "6", "--device", replay.device()});
    EXPECT_EQ(replayed.run.exitCode, 0) << replayed.run.err;
    EXPECT_EQ(replayed.dump, session.live.dump);
    EXPECT_FALSE(session.live.dump.empty());
}

INSTANTIATE_TEST_SUITE_P(Interfaces, LiveCapture, ::testing::Values("lo", "any"));

} // namespace
