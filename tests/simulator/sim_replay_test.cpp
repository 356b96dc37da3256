// SPDX-License-Identifier: MIT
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

// Makes an exchange whose whole reply is one piece due at 0 microseconds, so pacing does not delay
// it.
replay::ReplayExchange answered(const std::string &reply,
                                replay::ReplayEnding ending = replay::ReplayEnding::StayOpen)
{
    replay::ReplayExchange exchange;
    exchange.request = "Q\n";
    exchange.reply.push_back({microseconds(0), reply});
    exchange.ending = ending;
    return exchange;
}

// Conversations of the given replies, one exchange each reply.
std::shared_ptr<const replay::ReplayScript>
scriptOf(const std::vector<std::vector<std::string>> &conversations)
{
    auto script = std::make_shared<replay::ReplayScript>();
    for (const auto &replies : conversations) {
        replay::ReplayConversation conversation;
        for (const std::string &reply : replies)
            conversation.exchanges.push_back(answered(reply));
        script->conversations.push_back(conversation);
    }
    return script;
}

// Asks the cursor for the next reply of a connection. The cursor may move `conversation` on, so
// callers pass the same variable each time. Only the first piece is read, so the exchange needs at
// least one, as scriptOf gives it.
std::string replyFor(replay::ReplayCursor &cursor, std::size_t *conversation)
{
    replay::ReplayExchange exchange;
    return cursor.nextExchange(conversation, &exchange) ? exchange.reply[0].bytes : "(none)";
}

TEST(ReplayCursor, StopEndsAfterTheLastExchange)
{
    // "a2" is never asked for: the second connection starts at conversation 1, and once "b1" is
    // taken the script counts as ended all the same.
    replay::ReplayCursor cursor(scriptOf({{"a1", "a2"}, {"b1"}}), replay::ReplayEnd::Stop);
    replay::ReplayCursor::Opening first = cursor.open();
    ASSERT_FALSE(first.ended);
    EXPECT_EQ(replyFor(cursor, &first.conversation), "a1");
    replay::ReplayCursor::Opening second = cursor.open(); // the host reconnected early
    EXPECT_EQ(second.conversation, 1u);
    EXPECT_EQ(replyFor(cursor, &second.conversation), "b1");
    EXPECT_EQ(replyFor(cursor, &second.conversation), "(none)");
    EXPECT_TRUE(cursor.open().ended);
}

TEST(ReplayCursor, AConnectionThatOutlivesItsConversationGoesOnWithTheNext)
{
    replay::ReplayCursor cursor(scriptOf({{"a1"}, {"b1"}, {"c1"}}), replay::ReplayEnd::Stop);
    replay::ReplayCursor::Opening only = cursor.open();
    EXPECT_EQ(replyFor(cursor, &only.conversation), "a1");
    // Conversation 0 has nothing left, so this connection takes "b1" from conversation 1, which
    // leaves index 2 for the next one to open.
    EXPECT_EQ(replyFor(cursor, &only.conversation), "b1");
    EXPECT_EQ(cursor.open().conversation, 2u) << "the next connection skips what was taken";
}

TEST(ReplayCursor, LoopStartsAgainAfterTheLastExchange)
{
    replay::ReplayCursor cursor(scriptOf({{"a1"}, {"b1"}}), replay::ReplayEnd::Loop);
    replay::ReplayCursor::Opening only = cursor.open();
    for (const char *expected : {"a1", "b1", "a1", "b1", "a1"})
        EXPECT_EQ(replyFor(cursor, &only.conversation), expected);
    replay::ReplayCursor::Opening next = cursor.open();
    EXPECT_FALSE(next.ended);
}

TEST(ReplayCursor, AScriptWithoutExchangesEndsEvenWhenLooping)
{
    // With no exchange to be found, going round again would never finish, so the cursor has to
    // give up even in Loop mode.
    replay::ReplayCursor cursor(scriptOf({{}, {}}), replay::ReplayEnd::Loop);
    replay::ReplayCursor::Opening only = cursor.open();
    EXPECT_EQ(replyFor(cursor, &only.conversation), "(none)");
}

std::unique_ptr<simulator::Server>
replaying(std::shared_ptr<const replay::ReplayScript> script,
          replay::ReplayPacing pacing = replay::ReplayPacing::Recorded)
{
    simulator::ServerOptions options;
    // One cursor serves the whole server, so its connections draw on the same script.
    options.replay =
        std::make_shared<replay::ReplayCursor>(std::move(script), replay::ReplayEnd::Stop);
    options.replayPacing = pacing;
    std::unique_ptr<simulator::Server> server(new simulator::Server(options));
    std::string error;
    EXPECT_TRUE(server->start(&error)) << error;
    return server;
}

TEST(SimReplay, RefusalsPiecesSilencesAndClosesGoOverTheWireAsRecorded)
{
    auto script = std::make_shared<replay::ReplayScript>();
    replay::ReplayConversation refused;
    refused.refused = true;
    replay::ReplayConversation faulty;
    replay::ReplayExchange paced;
    paced.reply = {{microseconds(0), "first "}, {microseconds(80000), "second\n"}};
    faulty.exchanges.push_back(paced);
    faulty.exchanges.push_back(replay::ReplayExchange()); // no answer
    faulty.exchanges.push_back(answered("last\n", replay::ReplayEnding::Close));
    // The order matters: the first connection gets the refusal, the second the faulty
    // conversation.
    script->conversations = {refused, faulty};
    auto server = replaying(script);

    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    // The connect itself succeeds; a recorded refusal shows as a close without a byte.
    EXPECT_TRUE(client.closesWithin(2000)) << "a recorded refusal";

    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send("ANY REQUEST\n"));
    const auto sent = simtest::Clock::now();
    // 13 is the length of both pieces together, 6 + 7, so the read returns only once the second
    // has arrived.
    Received r = client.read(13, 2000);
    EXPECT_EQ(r.bytes, "first second\n");
    // The second piece is due after 80 ms. The bound is 70 because `sent` is taken after send()
    // returned, which can shorten the measured time.
    EXPECT_GE(simtest::Clock::now() - sent, milliseconds(70)) << "the second piece keeps its pace";

    ASSERT_TRUE(client.send("ANY REQUEST\n"));
    r = client.read(1, 300);
    // Both conditions are needed, since an empty read alone could also mean that the peer closed.
    EXPECT_TRUE(r.bytes.empty() && !r.closed) << "a recorded silence";

    ASSERT_TRUE(client.send("ANY REQUEST\n"));
    r = client.read(5, 2000);
    EXPECT_EQ(r.bytes, "last\n");
    EXPECT_TRUE(client.closesWithin(2000)) << "the recorded close";
    // Three requests were sent, but the silent exchange does not count as a reply, nor does the
    // refusal.
    EXPECT_EQ(server->repliesSent(), 2u);
}

TEST(SimReplay, ConnectionsAtOnceEachTakeTheirOwnConversation)
{
    constexpr int kConnections = 4;
    std::vector<std::vector<std::string>> conversations;
    for (int i = 0; i < kConnections; ++i)
        conversations.push_back({"reply " + std::to_string(i) + "\n"});
    auto server = replaying(scriptOf(conversations), replay::ReplayPacing::Unpaced);

    // Sized before the threads start: each writes only its own element, so no lock is needed, and
    // the vector must not grow meanwhile.
    std::vector<std::string> got(kConnections);
    std::vector<std::thread> threads;
    for (int i = 0; i < kConnections; ++i)
        threads.emplace_back([&, i] {
            Client client;
            // "reply 0\n" is 8 bytes; with more than ten connections the numbers would need two
            // digits and this length would no longer fit.
            if (client.connectTo(server->port()) && client.send("Q\n"))
                got[i] = client.read(8, 2000).bytes;
        });
    for (std::thread &thread : threads)
        thread.join();
    // Which thread gets which conversation depends on timing, so the replies are sorted first. One
    // handed out twice would show up as a mismatch.
    std::sort(got.begin(), got.end());
    for (int i = 0; i < kConnections; ++i)
        EXPECT_EQ(got[i], "reply " + std::to_string(i) + "\n");
}

} // namespace
