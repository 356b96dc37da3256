// SPDX-License-Identifier: MIT
// What the network sees: the simulator listens on the loopback address
// unless told otherwise; the host reads no more than a frame's reply
// length from the device and waits no longer than its timeout.
#include "scratch_dir.h"
#include "scripted_device.h"
#include "tool_runs.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using testsupport::runHost;
using testsupport::ScratchDir;
using testsupport::Simulator;
using testsupport::ToolRun;

constexpr int kRunLimitMs = 30000;

std::string replyFor(uint32_t timestamp, uint32_t distance)
{
    wire::Scan scan;
    scan.timestamp = timestamp;
    scan.distances.assign(wire::kSteps, distance);
    return wire::encodeReply(scan);
}

// A line of the host's dump, "SCAN TIMESTAMP D0 .. D760".
std::string dumpLine(int scanNumber, uint32_t timestamp, uint32_t distance)
{
    std::string line = std::to_string(scanNumber) + " " + std::to_string(timestamp);
    for (int step = 0; step < wire::kSteps; ++step)
        line += " " + std::to_string(distance);
    return line;
}

// Two scans from `device`, each decoded scan dumped to DIR/dump.
ToolRun twoDumpedScans(const ScriptedDevice &device, const ScratchDir &dir)
{
    return runHost({"--device", device.device(), "--scans", "2", "--dump", dir.file("dump")},
                   kRunLimitMs);
}

std::vector<std::string> fileLines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Listening TCP sockets on `port` in /proc/net/tcp or tcp6, as
// "LOCAL_ADDRESS_HEX:PORT_HEX" (state 0A is LISTEN).
std::vector<std::string> listenersOn(uint16_t port)
{
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    std::vector<std::string> found;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 &&
                local.compare(local.size() - 4, 4, portHex) == 0)
                found.push_back(local);
        }
    }
    return found;
}

} // namespace

TEST(NetworkExposure, TheSimulatorListensOnLoopbackByDefault)
{
    Simulator sim({"--port", "0"});
    ASSERT_EQ(sim.device().rfind("127.0.0.1:", 0), 0u) << "simulator said: " << sim.greeting();
    const uint16_t port = static_cast<uint16_t>(std::stoi(sim.device().substr(10)));

    const std::vector<std::string> listeners = listenersOn(port);
    ASSERT_EQ(listeners.size(), 1u) << "one listening socket on the port";
    EXPECT_EQ(listeners[0].substr(0, 9), "0100007F:") << "bound to 127.0.0.1, not " << listeners[0];
    sim.stop();
}

// Two whole replies to one request: the host takes the first 2403 bytes as
// its reply and leaves the rest in the connection, where the next exchange
// finds it as its reply.
TEST(NetworkExposure, TheHostReadsOneReplyLengthAndLeavesTheRestForTheNextExchange)
{
    ScratchDir dir;
    ScriptedDevice device([](int, int request) {
        return Answer{request == 0 ? replyFor(1000, 1111) + replyFor(2000, 2222)
                                   : replyFor(3000, 3333)};
    });
    ASSERT_FALSE(device.device().empty());

    const ToolRun host = twoDumpedScans(device, dir);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.summary["scans_failed"].toInt(-1), 0);
    EXPECT_EQ(fileLines(dir.file("dump")),
              (std::vector<std::string>{dumpLine(1, 1000, 1111), dumpLine(2, 2000, 2222)}));
}

// Stray bytes after a reply spoil the next exchange, which fails as an
// invalid reply; the reconnection that follows drops whatever was left.
TEST(NetworkExposure, StrayBytesAfterAReplyFailOneExchangeAndGoWithTheConnection)
{
    ScratchDir dir;
    ScriptedDevice device([](int connection, int request) {
        if (connection == 0)
            return Answer{request == 0 ? replyFor(1000, 1111) + std::string(100, 'x')
                                       : replyFor(2000, 2222)};
        return Answer{replyFor(3000, 3333)};
    });
    ASSERT_FALSE(device.device().empty());

    const ToolRun host = twoDumpedScans(device, dir);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.summary["scans_failed"].toInt(-1), 1);
    EXPECT_EQ(host.summary["failures"].toObject()["invalid_reply"].toInt(), 1);
    EXPECT_EQ(device.connections(), 2);
    EXPECT_EQ(fileLines(dir.file("dump")),
              (std::vector<std::string>{dumpLine(1, 1000, 1111), dumpLine(2, 3000, 3333)}));
}

struct SlowDevice {
    const char *name;
    Answer answer;
};

void PrintTo(const SlowDevice &slow, std::ostream *out) { *out << slow.name; }

class ADeviceThatNeverFinishes : public ::testing::TestWithParam<SlowDevice> {};

// Whatever the device holds back, the host gives up on the exchange once
// its timeout has passed (plus its own start-up), not later.
TEST_P(ADeviceThatNeverFinishes, EndsTheExchangeAtTheTimeout)
{
    constexpr int kTimeoutMs = 400;
    constexpr int kStartUpMarginMs = 2500; // loading Qt and the library; sanitizers
    const Answer answer = GetParam().answer;
    // A copy per request.
    // NOLINTNEXTLINE(performance-no-automatic-move)
    ScriptedDevice device([answer](int, int) { return answer; });
    ASSERT_FALSE(device.device().empty());

    const ToolRun host = runHost({"--device", device.device(), "--scans", "1", "--retries", "1",
                                  "--timeout", std::to_string(kTimeoutMs)},
                                 kRunLimitMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 5) << "timeout; " << host.err;
    EXPECT_EQ(host.summary["failures"].toObject()["timeout"].toInt(), 1);
    EXPECT_GE(host.elapsedMs, kTimeoutMs);
    EXPECT_LE(host.elapsedMs, kTimeoutMs + kStartUpMarginMs);
}

INSTANTIATE_TEST_SUITE_P(
    Network, ADeviceThatNeverFinishes,
    ::testing::Values(SlowDevice{"Silent", Answer{}},
                      SlowDevice{"HalfAReplyThenSilence",
                                 Answer{replyFor(1, 1000).substr(0, 1000)}},
                      SlowDevice{"AnEndlessTrickle", Answer{replyFor(1, 1000), 20}}),
    [](const ::testing::TestParamInfo<SlowDevice> &info) { return std::string(info.param.name); });
