// SPDX-License-Identifier: MIT
// Long runs of talven-host against rangefinder-sim with a fault every few
// exchanges, one run per fault mode and one cycling through them all: the
// host must take every scan asked for, count exactly the exchanges that failed (as the simulator counts the
// faults it injected), reconnect after each, finish in bounded time and
// keep its memory flat.
#include "heap_in_use.h"
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>

namespace {

using testsupport::runHost;
using testsupport::Simulator;
using testsupport::SimulatorCounts;
using testsupport::ToolRun;

constexpr int kRunLimitMs = 60000;
constexpr long kAllowedGrowthKiB = 8 * 1024; // generous: a leak per exchange shows at 1000s

struct FaultRun {
    const char *mode;
    int every;           // the simulator faults every K-th scan request
    int scans;           // scans the host is to take
    int timeoutMs;       // host's reply timeout
    const char *failure; // the host's failure kind per fault; null: the exchange succeeds
};

void PrintTo(const FaultRun &run, std::ostream *out) { *out << run.mode; }

// Under the sanitizers freed memory is held back, so the resident size
// grows anyway; there the host's own leak check at exit has the say.
void expectFlatResidency(const ToolRun &host)
{
    if (!leakSanitizerBuild()) {
        EXPECT_LE(host.peakKiB - host.settledKiB, kAllowedGrowthKiB)
            << "resident size went from " << host.settledKiB << " KiB to " << host.peakKiB;
    }
}

const FaultRun kRuns[] = {
    {"stall", 4, 60, 200, "timeout"},
    {"short", 2, 5000, 2000, "invalid_reply"},
    {"garble", 2, 5000, 2000, "invalid_reply"},
    {"error-status", 2, 5000, 2000, "device_error_status"},
    {"drip", 4, 40, 2000, nullptr},
    {"split", 3, 1500, 2000, nullptr},
};

class FaultEveryFewExchanges : public ::testing::TestWithParam<FaultRun> {};

TEST_P(FaultEveryFewExchanges, HostCountsEachFailureReconnectsAndStaysFlat)
{
    const FaultRun &c = GetParam();
    Simulator sim({"--bind", "127.0.0.1", "--port", "0", "--scan-period", "0", "--seed", "7",
                   "--fault", c.mode, "--fault-every", std::to_string(c.every)});
    ASSERT_FALSE(sim.device().empty()) << "simulator said: " << sim.greeting();

    const ToolRun host = runHost({"--device", sim.device(), "--scans", std::to_string(c.scans),
                                  "--timeout", std::to_string(c.timeoutMs), "--retries", "3"},
                                 kRunLimitMs);
    const SimulatorCounts sent = sim.stop();

    ASSERT_TRUE(host.inTime) << "talven-host still running after " << kRunLimitMs << " ms";
    std::printf("%s: %d scans, %ld faults injected, %d exchanges failed, %ld connections, "
                "%.1f s, resident %ld -> %ld KiB\n",
                c.mode, c.scans, sent.faultsInjected, host.summary["scans_failed"].toInt(-1),
                sent.connections, host.elapsedMs / 1000, host.settledKiB, host.peakKiB);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    ASSERT_TRUE(sent.reported) << "no summary from the simulator";
    const int failed = host.summary["scans_failed"].toInt(-1);
    EXPECT_EQ(host.summary["scans_done"].toInt(), c.scans);
    EXPECT_EQ(sent.scanRequests, c.scans + failed);
    EXPECT_EQ(sent.faultsInjected, sent.scanRequests / c.every) << "faults on every K-th request";
    EXPECT_GT(sent.faultsInjected, 0);
    if (c.failure) {
        EXPECT_EQ(failed, sent.faultsInjected) << "every fault fails exactly one exchange";
        EXPECT_EQ(host.summary["failures"].toObject()[c.failure].toInt(), failed);
        EXPECT_EQ(sent.connections, 1 + failed) << "one reconnection per failure";
    } else {
        EXPECT_EQ(failed, 0) << "a reply in pieces is still a whole reply";
        EXPECT_EQ(sent.connections, 1);
    }

    expectFlatResidency(host);
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultEveryFewExchanges, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<FaultRun> &info) {
                             std::string name = info.param.mode;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Refuse works on connections, and the host only opens one after a
// failure, so each short host run opens its own: with every second
// connection refused, every run after the first loses its first connection
// and takes its scans on the next.
TEST(RefusedConnections, EachRefusalIsOneFailureAndTheHostReconnects)
{
    constexpr int kHostRuns = 10;
    Simulator sim({"--bind", "127.0.0.1", "--port", "0", "--scan-period", "0", "--fault", "refuse",
                   "--fault-every", "2"});
    ASSERT_FALSE(sim.device().empty()) << "simulator said: " << sim.greeting();

    int failed = 0;
    for (int run = 0; run < kHostRuns; ++run) {
        const ToolRun host =
            runHost({"--device", sim.device(), "--scans", "5", "--timeout", "2000"}, kRunLimitMs);
        ASSERT_TRUE(host.inTime) << "run " << run;
        EXPECT_EQ(host.exitCode, 0) << "run " << run << ": " << host.err;
        EXPECT_EQ(host.summary["scans_done"].toInt(), 5);
        const int runFailed = host.summary["scans_failed"].toInt(-1);
        EXPECT_EQ(runFailed, run == 0 ? 0 : 1) << "run " << run;
        EXPECT_EQ(host.summary["failures"].toObject()["connection_failed"].toInt(), runFailed);
        failed += runFailed;
    }
    const SimulatorCounts sent = sim.stop();
    ASSERT_TRUE(sent.reported);
    EXPECT_EQ(sent.faultsInjected, failed);
    EXPECT_EQ(sent.connections, 2 * kHostRuns - 1);
}

// Every mode in one run, each faulted request taking the next in turn;
// refuse's turn drops the connection before the reply. The timeout leaves
// a dripped reply (about 0.2 s) room to arrive whole on a loaded machine.
TEST(CycledFaults, HostCountsEachFailingFaultReconnectsAndStaysFlat)
{
    constexpr int kEvery = 5;
    constexpr int kScans = 630; // each mode has some 20 turns
    struct Failing {
        const char *mode;
        const char *failure; // the host's failure kind for it
    };
    const Failing failing[] = {{"stall", "timeout"},
                               {"short", "invalid_reply"},
                               {"garble", "invalid_reply"},
                               {"error-status", "device_error_status"},
                               {"refuse", "connection_failed"}};
    Simulator sim({"--bind", "127.0.0.1", "--port", "0", "--scan-period", "0", "--seed", "7",
                   "--fault", "cycle", "--fault-every", std::to_string(kEvery)});
    ASSERT_FALSE(sim.device().empty()) << "simulator said: " << sim.greeting();

    const ToolRun host = runHost({"--device", sim.device(), "--scans", std::to_string(kScans),
                                  "--timeout", "1000", "--retries", "3"},
                                 kRunLimitMs);
    SimulatorCounts sent = sim.stop(); // a mode it did not report reads as 0

    ASSERT_TRUE(host.inTime) << "talven-host still running after " << kRunLimitMs << " ms";
    const int failed = host.summary["scans_failed"].toInt(-1);
    std::printf("cycle: %d scans, %ld faults injected, %d exchanges failed, %ld connections, "
                "%.1f s, resident %ld -> %ld KiB\n",
                kScans, sent.faultsInjected, failed, sent.connections, host.elapsedMs / 1000,
                host.settledKiB, host.peakKiB);
    for (const auto &mode : sent.faultsByMode)
        std::printf("  %s: %ld\n", mode.first.c_str(), mode.second);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    ASSERT_TRUE(sent.reported) << "no summary from the simulator";
    EXPECT_EQ(host.summary["scans_done"].toInt(), kScans);
    EXPECT_EQ(sent.scanRequests, kScans + failed);
    EXPECT_EQ(sent.faultsInjected, sent.scanRequests / kEvery) << "faults on every K-th request";

    long injected = 0;
    for (const char *mode :
         {"stall", "short", "garble", "error-status", "drip", "split", "refuse"}) {
        EXPECT_GT(sent.faultsByMode[mode], 0) << mode << " never had its turn";
        injected += sent.faultsByMode[mode];
    }
    EXPECT_EQ(injected, sent.faultsInjected);

    std::map<std::string, long> expectedFailures;
    long failingFaults = 0;
    for (const Failing &f : failing) {
        expectedFailures[f.failure] += sent.faultsByMode[f.mode];
        failingFaults += sent.faultsByMode[f.mode];
    }
    EXPECT_EQ(failed, failingFaults) << "every stall, short, garble, error-status and refuse "
                                        "fails one exchange; drip and split none";
    const QJsonObject failures = host.summary["failures"].toObject();
    for (const auto &kind : expectedFailures)
        EXPECT_EQ(failures[QString::fromStdString(kind.first)].toInt(), kind.second) << kind.first;
    EXPECT_EQ(sent.connections, 1 + failed) << "one reconnection per failure";

    expectFlatResidency(host);
}

} // namespace
