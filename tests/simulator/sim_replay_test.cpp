// The simulator's replay mode: which recorded conversation and exchange
// each connection and request gets, and what goes over the wire for them.
#include "sim_client.h"
#include "replay/replay_cursor.h"
#include "simulator/sim_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using simtest::Client;
using simtest::Received;
using std::chrono::microseconds;
using std::chrono::milliseconds;

sim::ReplayExchange answered(const std::string &reply,
                             sim::ReplayEnding ending = sim::ReplayEnding::StayOpen)
{
    sim::ReplayExchange exchange;
    exchange.request = "Q\n";
    exchange.reply.push_back({microseconds(0), reply});
    exchange.ending = ending;
    return exchange;
}

// Conversations of the given replies, one exchange each reply.
std::shared_ptr<const sim::ReplayScript>
scriptOf(const std::vector<std::vector<std::string>> &conversations)
{
    auto script = std::make_shared<sim::ReplayScript>();
    for (const auto &replies : conversations) {
        sim::ReplayConversation conversation;
        for (const std::string &reply : replies)
            conversation.exchanges.push_back(answered(reply));
        script->conversations.push_back(conversation);
    }
    return script;
}

std::string replyFor(sim::ReplayCursor &cursor, std::size_t *conversation)
{
    sim::ReplayExchange exchange;
    return cursor.nextExchange(conversation, &exchange) ? exchange.reply[0].bytes : "(none)";
}

TEST(ReplayCursor, StopEndsAfterTheLastExchange)
{
    sim::ReplayCursor cursor(scriptOf({{"a1", "a2"}, {"b1"}}), sim::ReplayEnd::Stop);
    sim::ReplayCursor::Opening first = cursor.open();
    ASSERT_FALSE(first.ended);
    EXPECT_EQ(replyFor(cursor, &first.conversation), "a1");
    sim::ReplayCursor::Opening second = cursor.open(); // the host reconnected early
    EXPECT_EQ(second.conversation, 1u);
    EXPECT_EQ(replyFor(cursor, &second.conversation), "b1");
    EXPECT_EQ(replyFor(cursor, &second.conversation), "(none)");
    EXPECT_TRUE(cursor.open().ended);
}

TEST(ReplayCursor, AConnectionThatOutlivesItsConversationGoesOnWithTheNext)
{
    sim::ReplayCursor cursor(scriptOf({{"a1"}, {"b1"}, {"c1"}}), sim::ReplayEnd::Stop);
    sim::ReplayCursor::Opening only = cursor.open();
    EXPECT_EQ(replyFor(cursor, &only.conversation), "a1");
    EXPECT_EQ(replyFor(cursor, &only.conversation), "b1");
    EXPECT_EQ(cursor.open().conversation, 2u) << "the next connection skips what was taken";
}

TEST(ReplayCursor, LoopStartsAgainAfterTheLastExchange)
{
    sim::ReplayCursor cursor(scriptOf({{"a1"}, {"b1"}}), sim::ReplayEnd::Loop);
    sim::ReplayCursor::Opening only = cursor.open();
    for (const char *expected : {"a1", "b1", "a1", "b1", "a1"})
        EXPECT_EQ(replyFor(cursor, &only.conversation), expected);
    sim::ReplayCursor::Opening next = cursor.open();
    EXPECT_FALSE(next.ended);
}

TEST(ReplayCursor, AScriptWithoutExchangesEndsEvenWhenLooping)
{
    sim::ReplayCursor cursor(scriptOf({{}, {}}), sim::ReplayEnd::Loop);
    sim::ReplayCursor::Opening only = cursor.open();
    EXPECT_EQ(replyFor(cursor, &only.conversation), "(none)");
}

std::unique_ptr<sim::Server> replaying(std::shared_ptr<const sim::ReplayScript> script,
                                       sim::ReplayPacing pacing = sim::ReplayPacing::Recorded)
{
    sim::ServerOptions options;
    options.replay = std::make_shared<sim::ReplayCursor>(std::move(script), sim::ReplayEnd::Stop);
    options.replayPacing = pacing;
    std::unique_ptr<sim::Server> server(new sim::Server(options));
    std::string error;
    EXPECT_TRUE(server->start(&error)) << error;
    return server;
}

TEST(SimReplay, RefusalsPiecesSilencesAndClosesGoOverTheWireAsRecorded)
{
    auto script = std::make_shared<sim::ReplayScript>();
    sim::ReplayConversation refused;
    refused.refused = true;
    sim::ReplayConversation faulty;
    sim::ReplayExchange paced;
    paced.reply = {{microseconds(0), "first "}, {microseconds(80000), "second\n"}};
    faulty.exchanges.push_back(paced);
    faulty.exchanges.push_back(sim::ReplayExchange()); // no answer
    faulty.exchanges.push_back(answered("last\n", sim::ReplayEnding::Close));
    script->conversations = {refused, faulty};
    auto server = replaying(script);

    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    EXPECT_TRUE(client.closesWithin(2000)) << "a recorded refusal";

    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send("ANY REQUEST\n"));
    const auto sent = simtest::Clock::now();
    Received r = client.read(13, 2000);
    EXPECT_EQ(r.bytes, "first second\n");
    EXPECT_GE(simtest::Clock::now() - sent, milliseconds(70)) << "the second piece keeps its pace";

    ASSERT_TRUE(client.send("ANY REQUEST\n"));
    r = client.read(1, 300);
    EXPECT_TRUE(r.bytes.empty() && !r.closed) << "a recorded silence";

    ASSERT_TRUE(client.send("ANY REQUEST\n"));
    r = client.read(5, 2000);
    EXPECT_EQ(r.bytes, "last\n");
    EXPECT_TRUE(client.closesWithin(2000)) << "the recorded close";
    EXPECT_EQ(server->repliesSent(), 2u);
}

TEST(SimReplay, ConnectionsAtOnceEachTakeTheirOwnConversation)
{
    constexpr int kConnections = 4;
    std::vector<std::vector<std::string>> conversations;
    for (int i = 0; i < kConnections; ++i)
        conversations.push_back({"reply " + std::to_string(i) + "\n"});
    auto server = replaying(scriptOf(conversations), sim::ReplayPacing::Unpaced);

    std::vector<std::string> got(kConnections);
    std::vector<std::thread> threads;
    for (int i = 0; i < kConnections; ++i)
        threads.emplace_back([&, i] {
            Client client;
            if (client.connectTo(server->port()) && client.send("Q\n"))
                got[i] = client.read(8, 2000).bytes;
        });
    for (std::thread &thread : threads)
        thread.join();
    std::sort(got.begin(), got.end());
    for (int i = 0; i < kConnections; ++i)
        EXPECT_EQ(got[i], "reply " + std::to_string(i) + "\n");
}

} // namespace
