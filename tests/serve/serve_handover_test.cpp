// SPDX-License-Identifier: MIT
// The hand-over from the polling loop to the server's thread, in-process:
// a loop that hands over scans as fast as it can, a client that reads,
// one that stops reading, and the end of the run.
#include "live_client.h"
#include "host_run/live_feed.h"
#include "serve/live_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using servetest::Frame;
using servetest::LiveClient;

constexpr int kFrameMs = 2000; // the longest wait for one frame

uint32_t scanNumberOf(const Frame &frame)
{
    uint32_t number = 0;
    for (int i = 7; i >= 4; --i)
        number =
            number << 8 | static_cast<unsigned char>(frame.payload[static_cast<std::size_t>(i)]);
    return number;
}

// The scans and figures that come within `ms`: the numbers of the scans.
std::vector<uint32_t> scansFor(LiveClient &client, int ms)
{
    std::vector<uint32_t> scans;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        const std::optional<Frame> frame = client.frame(50);
        if (frame && frame->opcode == 2)
            scans.push_back(scanNumberOf(*frame));
    }
    return scans;
}

std::unique_ptr<serve::LiveServer> startServer(const host_run::LiveFeed &board)
{
    serve::PageSettings page;
    page.device = "127.0.0.1:10940";
    std::string error;
    auto server = serve::LiveServer::start({"127.0.0.1", 0}, page, board, &error);
    EXPECT_TRUE(server) << error;
    return server;
}

bool opens(LiveClient &client, uint16_t port)
{
    return client.connected() &&
           client.send(servetest::liveRequest(port, servetest::pageOrigin(port))) &&
           servetest::statusOf(client.head(kFrameMs)) == 101;
}

// A loop, as fast as it goes.
class Loop {
public:
    explicit Loop(host_run::LiveFeed &board)
        : thread([this, &board] {
              host_run::ExchangeResult result;
              result.scan.distances.assign(wire::kSteps, 1500);
              while (!stop)
                  board.scanTaken(++scans, result);
          })
    {
    }
    ~Loop() { end(); }
    int end()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        return scans;
    }

private:
    std::atomic<bool> stop{false};
    std::atomic<int> scans{0};
    std::thread thread;
};

// The client that stops reading gets, once it reads again, what the system
// held for it and the newest scan: not every scan it missed. The loop
// never waits for either.
TEST(Handover, AClientThatStopsReadingMissesScansAndGetsTheNewest)
{
    host_run::LiveFeed board;
    const auto server = startServer(board);
    ASSERT_TRUE(server);
    LiveClient reading(server->port());
    LiveClient stalled(server->port(), 4096);
    ASSERT_TRUE(opens(reading, server->port()));
    ASSERT_TRUE(opens(stalled, server->port()));

    Loop loop(board);
    const std::vector<uint32_t> read = scansFor(reading, 3000);
    const int handedOver = loop.end();
    std::vector<uint32_t> readAfter = scansFor(reading, 500);
    const std::vector<uint32_t> resumed = scansFor(stalled, 1000);

    std::printf("the loop handed over %d scans; the reading client got %zu, the stalled one %zu "
                "once it read again\n",
                handedOver, read.size() + readAfter.size(), resumed.size());
    ASSERT_GT(read.size(), 10u);
    for (std::size_t i = 1; i < read.size(); ++i)
        ASSERT_LT(read[i - 1], read[i]) << "the scans come newest first, never one again";
    EXPECT_GT(handedOver, static_cast<int>(read.size()) * 10)
        << "the loop went on at its own pace, not the server's";
    EXPECT_LT(resumed.size(), read.size() * 3 / 4)
        << "the stalled client missed the scans of its stall: " << resumed.size() << " of "
        << read.size();
    ASSERT_FALSE(resumed.empty());
    const uint32_t newest = readAfter.empty() ? read.back() : readAfter.back();
    EXPECT_EQ(newest, static_cast<uint32_t>(handedOver));
    EXPECT_EQ(resumed.back(), newest) << "and then the newest";
}

// The end of the run goes to every client before it is closed, and a client
// that never reads holds the end up for no more than a while.
TEST(Handover, TheEndGoesToEveryClientThenItCloses)
{
    host_run::LiveFeed board;
    auto server = startServer(board);
    ASSERT_TRUE(server);
    const uint16_t port = server->port();
    std::vector<std::unique_ptr<LiveClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<LiveClient>(port));
        ASSERT_TRUE(opens(*clients.back(), port));
    }
    LiveClient stalled(port, 4096);
    ASSERT_TRUE(opens(stalled, port));
    {
        Loop loop(board);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    board.runEnded("all scans taken", 0);
    server.reset();

    for (const auto &client : clients) {
        std::string lastFigures;
        bool closed = false;
        while (const std::optional<Frame> frame = client->frame(kFrameMs)) {
            if (frame->opcode == 1)
                lastFigures = frame->payload;
            if (frame->opcode == 8) {
                closed = true;
                break;
            }
        }
        EXPECT_NE(lastFigures.find("\"exitCode\":0"), std::string::npos) << lastFigures;
        EXPECT_TRUE(closed) << "a close frame after the end";
        EXPECT_TRUE(client->closedWithin(kFrameMs));
    }
    EXPECT_TRUE(stalled.closedWithin(kFrameMs)) << "the stalled one is closed as well";
    LiveClient late(port);
    EXPECT_FALSE(late.connected() && late.send(servetest::pageRequest(port)) &&
                 !late.head(500).empty())
        << "nothing listens once the server has gone";
}

} // namespace
