// SPDX-License-Identifier: MIT
// talven-host --serve as a process, against its built-in simulator, its
// server met over real sockets on 127.0.0.1: where it listens and says it
// does, what it refuses before the first scan, what each request gets,
// slow and surplus connections, a client that never reads, and how the
// server ends with the run or, kept, after it.
#include "live_client.h"
#include "scratch_dir.h"
#include "silent_listener.h"
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using servetest::Frame;
using servetest::LiveClient;
using testsupport::ChildProcess;
using testsupport::contains;
using testsupport::runHost;
using testsupport::ToolRun;

constexpr int kRunMs = 30000;
constexpr int kAnswerMs = 3000;
constexpr int kRequestTimeMs = 5000; // what the server gives a request to come whole

using Arguments = std::vector<std::string>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#    else
constexpr bool kSanitized = false;
#    endif
#else
constexpr bool kSanitized = false;
#endif

// A talven-host with --serve on a free port, started and waited for until
// it names the live view's address.
class ServingHost {
public:
    explicit ServingHost(const Arguments &arguments)
    {
        Arguments all = {"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet", "--no-plot"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        if (!testsupport::startTool(child, testsupport::hostProgram(), all) ||
            !child.waitForErr("the live view: ", kRunMs))
            return;
        std::smatch found;
        const std::string err = child.err();
        if (std::regex_search(err, found, std::regex("the live view: http://[^ ]*:([0-9]+)/")))
            port = static_cast<uint16_t>(std::stoi(found[1]));
    }

    ChildProcess child;
    uint16_t port = 0;
};

// What a request sent whole gets: the status, and whether the server then
// closes the connection.
struct Answered {
    int status = 0;
    std::string head;
    bool closed = false;
};

Answered ask(uint16_t port, const std::string &request)
{
    LiveClient client(port);
    Answered answered;
    if (!client.send(request))
        return answered;
    answered.head = client.head(kAnswerMs);
    answered.status = servetest::statusOf(answered.head);
    answered.closed = client.closedWithin(kAnswerMs);
    return answered;
}

struct StartCase {
    const char *name;
    Arguments arguments;
    const char *said;
};

void PrintTo(const StartCase &c, std::ostream *out) { *out << c.name; }

class StartLine : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartLine, SaysWhereTheViewIsAndWhoCanReachIt)
{
    const StartCase &c = GetParam();
    Arguments arguments = c.arguments;
    arguments.insert(arguments.end(), {"--scans", "3"});
    const ToolRun host = runHost(arguments, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_TRUE(std::regex_search(host.err, std::regex(c.said))) << host.err;
}

INSTANTIATE_TEST_SUITE_P(
    Serve, StartLine,
    ::testing::Values(
        StartCase{"ThisMachineAlone",
                  {"--serve", "0"},
                  "the live view: http://127\\.0\\.0\\.1:([0-9]+)/ \\(this machine alone; --serve "
                  "0\\.0\\.0\\.0:\\1 opens it to the network\\)"},
        StartCase{"EveryNetwork",
                  {"--serve", "0.0.0.0:0"},
                  "the live view: http://0\\.0\\.0\\.0:([0-9]+)/, open to the network: every "
                  "machine that reaches this one on port \\1 can watch the scans there"}),
    [](const auto &info) { return info.param.name; });

struct RefusedCase {
    const char *name;
    Arguments arguments;
    std::string said;
};

// Before the first scan, with exit code 2.
TEST(Refused, BeforeTheFirstScan)
{
    const testsupport::SilentListener taken;
    ASSERT_NE(taken.port(), 0);
    const std::string port = std::to_string(taken.port());
    const RefusedCase cases[] = {
        {"not an address", {"--serve", "nowhere:8080"}, "--serve: 'nowhere' is not an IP address"},
        {"a port taken",
         {"--serve", "127.0.0.1:" + port},
         "--serve: cannot listen on 127.0.0.1:" + port + ": "},
        {"no port", {"--serve", "70000"}, "--serve needs PORT, ADDRESS:PORT or [IPV6]:PORT"},
        {"kept without --serve", {"--serve-keep"}, "--serve-keep needs --serve [ADDRESS:]PORT"},
    };
    for (const RefusedCase &c : cases) {
        const ToolRun host = runHost(c.arguments, kRunMs);
        ASSERT_TRUE(host.inTime) << c.name;
        EXPECT_EQ(host.exitCode, 2) << c.name << ": " << host.err;
        EXPECT_TRUE(contains(host.err, c.said)) << c.name << ": " << host.err;
        EXPECT_EQ(host.summary["scans_done"].toInt(0), 0) << c.name;
    }
}

struct RequestCase {
    const char *name;
    std::string request;
    int status;
};

// Over the wire, each request gets its answer and the connection closes.
TEST(Requests, GetTheirAnswerAndTheConnectionCloses)
{
    ServingHost host({"--serve", "0", "--scans", "0"});
    ASSERT_NE(host.port, 0) << host.child.err();
    const std::string at = "127.0.0.1:" + std::to_string(host.port);
    const RequestCase cases[] = {
        {"the page", servetest::pageRequest(host.port), 200},
        {"its header", "HEAD / HTTP/1.1\r\nHost: " + at + "\r\n\r\n", 200},
        {"another path", "GET /scan.csv HTTP/1.1\r\nHost: " + at + "\r\n\r\n", 404},
        {"the scans from another site",
         servetest::liveRequest(host.port, "http://attacker.example"), 403},
        {"a control of the run", "POST / HTTP/1.1\r\nHost: " + at + "\r\n\r\n", 405},
        {"a header too long",
         "GET / HTTP/1.1\r\nHost: " + at + "\r\nCookie: " + std::string(20000, 'c') + "\r\n\r\n",
         431},
        {"no HTTP", std::string(64, '\0'), 400},
    };
    for (const RequestCase &c : cases) {
        const Answered answered = ask(host.port, c.request);
        EXPECT_EQ(answered.status, c.status) << c.name << ": " << answered.head;
        EXPECT_TRUE(answered.closed) << c.name;
    }
    host.child.signal(SIGINT);
    EXPECT_EQ(host.child.waitForExit(kRunMs).code, 130) << host.child.err();
}

// From the page's own origin: the hello with the geometry, the figures and
// the scans, each scan one binary frame; from each source of scans.
TEST(Live, SendsTheHelloTheFiguresAndEachScanInOneFrame)
{
    testsupport::ScratchDir dir;
    testsupport::Simulator simulator({"--bind", "127.0.0.1", "--port", "0"});
    ASSERT_FALSE(simulator.device().empty()) << simulator.greeting();
    std::vector<std::pair<const char *, Arguments>> sources = {
        {"the built-in simulator", {}},
        {"a device", {"--device", simulator.device()}},
    };
#ifdef TALVEN_TEST_CAPTURES
    const std::string capture = dir.file("session.pcap");
    const ToolRun recorded = runHost({"--scans", "5", "--record", capture}, kRunMs);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    sources.push_back({"a replayed capture", {"--sim-replay", capture}});
#endif
    for (const auto &source : sources) {
        Arguments arguments = {"--serve", "0", "--scans", "0", "--geometry", "front-step=380"};
        arguments.insert(arguments.end(), source.second.begin(), source.second.end());
        ServingHost host(arguments);
        ASSERT_NE(host.port, 0) << source.first << ": " << host.child.err();
        LiveClient client(host.port);
        ASSERT_TRUE(
            client.send(servetest::liveRequest(host.port, servetest::pageOrigin(host.port))));
        EXPECT_EQ(servetest::statusOf(client.head(kAnswerMs)), 101) << source.first;
        const std::optional<Frame> hello = client.frame(kAnswerMs);
        ASSERT_TRUE(hello && hello->opcode == 1) << source.first;
        EXPECT_TRUE(contains(hello->payload, "\"type\":\"hello\"")) << hello->payload;
        EXPECT_TRUE(contains(hello->payload, "\"frontStep\":380")) << hello->payload;
        int scans = 0;
        int figures = 0;
        while (scans < 2) {
            const std::optional<Frame> frame = client.frame(kAnswerMs);
            ASSERT_TRUE(frame) << source.first << ": " << scans << " scans";
            ASSERT_TRUE(frame->opcode == 1 || frame->opcode == 2) << source.first;
            figures += frame->opcode == 1 && contains(frame->payload, "\"type\":\"figures\"");
            if (frame->opcode == 2) {
                ++scans;
                EXPECT_EQ(frame->payload.size(), 40u + 3 * 761) << source.first;
            }
        }
        EXPECT_GT(figures, 0) << source.first;
        host.child.signal(SIGINT);
        EXPECT_EQ(host.child.waitForExit(kRunMs).code, 130) << source.first << host.child.err();
    }
}

// A request that never comes whole, silent or a byte at a time, gets 408
// once its time is up, and its connection closed.
TEST(SlowRequests, GetTheirTimeoutAndAreClosed)
{
    ServingHost host({"--serve", "0", "--scans", "0"});
    ASSERT_NE(host.port, 0) << host.child.err();
    LiveClient silent(host.port);
    LiveClient dripping(host.port);
    const std::string request = servetest::pageRequest(host.port);
    ASSERT_TRUE(silent.send("GET / HTTP/1.1\r\n"));
    std::string dripped;
    for (std::size_t i = 0; i + 4 < request.size() && dripped.empty(); ++i) {
        ASSERT_TRUE(dripping.send(request.substr(i, 1)));
        dripped = dripping.head(kRequestTimeMs / 10);
    }
    EXPECT_EQ(servetest::statusOf(dripped), 408) << dripped;
    EXPECT_EQ(servetest::statusOf(silent.head(kAnswerMs)), 408);
    for (LiveClient *client : {&silent, &dripping})
        EXPECT_TRUE(client->closedWithin(kAnswerMs));
    EXPECT_EQ(ask(host.port, request).status, 200) << "the server goes on";
    host.child.signal(SIGINT);
    EXPECT_EQ(host.child.waitForExit(kRunMs).code, 130) << host.child.err();
}

// 64 connections at once, every one asking for the live scans in one
// burst, are all taken; the 65th is told to come back later; once they
// have gone, the page is served again.
TEST(Connections, AreCappedAt64)
{
    ServingHost host({"--serve", "0", "--scans", "0"});
    ASSERT_NE(host.port, 0) << host.child.err();
    std::vector<std::unique_ptr<LiveClient>> open;
    for (int i = 0; i < 64; ++i) {
        open.push_back(std::make_unique<LiveClient>(host.port));
        ASSERT_TRUE(open.back()->connected());
    }
    const std::string live = servetest::liveRequest(host.port, servetest::pageOrigin(host.port));
    for (const std::unique_ptr<LiveClient> &client : open)
        ASSERT_TRUE(client->send(live));
    for (std::size_t i = 0; i < open.size(); ++i)
        EXPECT_EQ(servetest::statusOf(open[i]->head(kAnswerMs)), 101) << "client " << i;
    LiveClient surplus(host.port);
    EXPECT_EQ(servetest::statusOf(surplus.head(kAnswerMs)), 503);
    open.clear();
    int status = 0;
    for (int attempt = 0; attempt < 20 && status != 200; ++attempt)
        status = ask(host.port, servetest::pageRequest(host.port)).status;
    EXPECT_EQ(status, 200);
    host.child.signal(SIGINT);
    EXPECT_EQ(host.child.waitForExit(kRunMs).code, 130) << host.child.err();
}

#ifdef TALVEN_TEST_VIEW
// The window and the page at once, on Qt's offscreen platform: both show
// the scans, and Ctrl-C closes the window and ends the run.
TEST(WithTheWindow, BothShowTheScans)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ServingHost host({"--serve", "0", "--scans", "0", "--view"});
    ::unsetenv("QT_QPA_PLATFORM");
    ASSERT_NE(host.port, 0) << host.child.err();
    LiveClient client(host.port);
    ASSERT_TRUE(client.send(servetest::liveRequest(host.port, servetest::pageOrigin(host.port))));
    ASSERT_EQ(servetest::statusOf(client.head(kAnswerMs)), 101);
    int scans = 0;
    while (scans < 3) {
        const std::optional<Frame> frame = client.frame(kAnswerMs);
        ASSERT_TRUE(frame) << host.child.err();
        scans += frame->opcode == 2;
    }
    host.child.signal(SIGINT);
    EXPECT_EQ(host.child.waitForExit(kRunMs).code, 130) << host.child.err();
    EXPECT_TRUE(client.closedWithin(kAnswerMs));
}
#endif

// Unpaced, with a client that takes the WebSocket and never reads: the loop
// takes every scan and the host's memory stays flat.
TEST(StalledClient, HoldsNeitherTheLoopNorMemory)
{
    ServingHost host({"--serve", "0", "--scans", "30000", "--sim-scan-period", "0"});
    ASSERT_NE(host.port, 0) << host.child.err();
    LiveClient stalled(host.port, 4096);
    ASSERT_TRUE(stalled.send(servetest::liveRequest(host.port, servetest::pageOrigin(host.port))));
    const ToolRun run = testsupport::finish(host.child, kRunMs * 2);
    ASSERT_TRUE(run.inTime);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject summary =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(summary["scans_done"].toInt(), 30000);
    std::printf("stalled client: %.0f scans/s, resident %ld -> %ld KiB\n",
                summary["scan_rate_hz"].toDouble(), run.settledKiB, run.peakKiB);
    // Freed memory is held back under AddressSanitizer.
    if (!kSanitized) {
        EXPECT_LE(run.peakKiB - run.settledKiB, 4 * 1024);
    }
}

struct EndCase {
    const char *name;
    Arguments arguments;
    int exitCode;
};

void PrintTo(const EndCase &c, std::ostream *out) { *out << c.name; }

class RunEnd : public ::testing::TestWithParam<EndCase> {};

// The end of the run reaches the client, with the exit code; kept, the
// server stays until Ctrl-C and the exit code is the run's; not kept, the
// server closes and talven-host ends.
TEST_P(RunEnd, ReachesTheClientWithItsExitCode)
{
    const EndCase &c = GetParam();
    Arguments arguments = {"--serve", "0", "--timeout", "300", "--retries", "2"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ServingHost host(arguments);
    ASSERT_NE(host.port, 0) << host.child.err();
    LiveClient client(host.port);
    ASSERT_TRUE(client.send(servetest::liveRequest(host.port, servetest::pageOrigin(host.port))));
    ASSERT_EQ(servetest::statusOf(client.head(kAnswerMs)), 101);
    const bool kept =
        std::find(c.arguments.begin(), c.arguments.end(), "--serve-keep") != c.arguments.end();
    const std::string ending = "\"exitCode\":" + std::to_string(c.exitCode);
    bool endShown = false;
    while (!endShown) {
        const std::optional<Frame> frame = client.frame(kRunMs);
        ASSERT_TRUE(frame && frame->opcode != 8) << "closed before the end was shown";
        endShown = frame->opcode == 1 && contains(frame->payload, ending);
    }
    if (kept) {
        ASSERT_TRUE(host.child.waitForErr("showing how the run ended, until Ctrl-C", kRunMs));
        EXPECT_TRUE(host.child.running());
        EXPECT_EQ(ask(host.port, servetest::pageRequest(host.port)).status, 200);
        host.child.signal(SIGINT);
    }
    EXPECT_TRUE(client.closedWithin(kRunMs));
    EXPECT_EQ(host.child.waitForExit(kRunMs).code, c.exitCode) << host.child.err();
}

INSTANTIATE_TEST_SUITE_P(
    Serve, RunEnd,
    ::testing::Values(EndCase{"AllScansTaken", {"--scans", "5"}, 0},
                      EndCase{"AllScansTakenKept", {"--scans", "5", "--serve-keep"}, 0},
                      EndCase{"GaveUpKept", {"--device", "127.0.0.1:1", "--serve-keep"}, 4}),
    [](const auto &info) { return info.param.name; });

} // namespace
