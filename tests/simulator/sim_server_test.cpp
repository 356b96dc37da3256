// SPDX-License-Identifier: MIT
// The Server component in-process: real sockets on 127.0.0.1, a port the
// server picks, the replies decoded with the wire decoder.
#include "simulator/scan_clock.h"
#include "simulator/sim_server.h"

#include "scratch_dir.h"
#include "sim_client.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using simtest::Client;
using simtest::Clock;
using simtest::eventually;
using simtest::Received;
using testsupport::ScratchDir;

constexpr int kReadTimeoutMs = 3000;

// The string form of the check, as Client::read takes its stop test.
bool (*const isCompleteError)(const std::string &) = wire::isCompleteErrorReply;

// Reads a reply the way a host collects one: the full length, or less when
// an error answer is already complete.
Received readReply(Client &client, int timeoutMs = kReadTimeoutMs)
{
    return client.read(scan::kReplyLength, timeoutMs, isCompleteError);
}

// Answers at once: the tests of what a reply holds need no pacing.
simulator::ServerOptions unpaced()
{
    simulator::ServerOptions options;
    options.scanPeriod = std::chrono::milliseconds(0);
    return options;
}

simulator::ServerOptions pacedAt(int periodMs)
{
    simulator::ServerOptions options;
    options.scanPeriod = std::chrono::milliseconds(periodMs);
    return options;
}

std::unique_ptr<simulator::Server> startServer(const simulator::ServerOptions &options = unpaced())
{
    auto server = std::make_unique<simulator::Server>(options);
    std::string error;
    EXPECT_TRUE(server->start(&error)) << error;
    EXPECT_NE(server->port(), 0);
    return server;
}

std::unique_ptr<simulator::Server> startWithFault(simulator::Fault fault, int every = 1)
{
    simulator::ServerOptions options = unpaced();
    options.fault = fault;
    options.faultEvery = every;
    return startServer(options);
}

wire::DecodeResult scanOnce(Client &client)
{
    EXPECT_TRUE(client.send(scan::kScanRequest));
    const Received r = readReply(client);
    return wire::decodeReply(r.bytes);
}

struct TruthLine {
    uint64_t scan = 0;
    uint32_t timestamp = 0;
    std::vector<uint32_t> distances;
};

std::vector<TruthLine> readTruth(const std::string &file)
{
    std::vector<TruthLine> lines;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text) && lines.size() < 10000) {
        std::istringstream fields(text);
        TruthLine line;
        fields >> line.scan >> line.timestamp;
        uint32_t d = 0;
        while (fields >> d && line.distances.size() < 10000)
            line.distances.push_back(d);
        lines.push_back(line);
    }
    return lines;
}

TEST(SimServer, AnswersTheScanRequest)
{
    auto server = startServer();
    EXPECT_EQ(server->address(), "127.0.0.1:" + std::to_string(server->port()));
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send(scan::kScanRequest));
    const Received r = client.read(scan::kReplyLength + 1, 200);
    EXPECT_EQ(r.bytes.size(), 2403u) << "exactly one reply, nothing after it";
    EXPECT_FALSE(r.closed);
    const wire::DecodeResult result = wire::decodeReply(r.bytes);
    ASSERT_EQ(result.status, wire::DecodeStatus::Ok) << result.error;
    ASSERT_EQ(result.scan.distances.size(), 761u);

    // Outside the field of view (240 degrees): the first and last steps.
    EXPECT_FALSE(wire::isValidDistance(result.scan.distances[0]));
    EXPECT_FALSE(wire::isValidDistance(result.scan.distances[760]));
    int valid = 0;
    for (uint32_t d : result.scan.distances)
        valid += wire::isValidDistance(d) ? 1 : 0;
    EXPECT_GT(valid, 600);
    EXPECT_TRUE(wire::isValidDistance(result.scan.distances[384]));
    EXPECT_TRUE(eventually([&] { return server->repliesSent() == 1; }));
    EXPECT_EQ(server->scansRequested(), 1u);
    EXPECT_EQ(server->faultsInjected(), 0u);
}

TEST(SimServer, ManyRequestsOnOneConnection)
{
    auto server = startServer();
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    std::vector<wire::Scan> scans;
    for (int i = 0; i < 8; ++i) {
        const wire::DecodeResult r = scanOnce(client);
        ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << "scan " << i << ": " << r.error;
        scans.push_back(r.scan);
    }
    for (std::size_t i = 1; i < scans.size(); ++i) {
        EXPECT_GE(scans[i].timestamp, scans[i - 1].timestamp)
            << i; // unpaced: may share a millisecond
        EXPECT_NE(scans[i].distances, scans[i - 1].distances) << i; // the box moves, noise
    }
    EXPECT_TRUE(eventually([&] { return server->repliesSent() == 8; }));
}

TEST(SimServer, RequestsSentTogetherAreAnsweredInOrder)
{
    auto server = startServer();
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send(std::string(scan::kScanRequest) + "XX\n" + scan::kScanRequest));
    const Received first = client.read(scan::kReplyLength, kReadTimeoutMs);
    EXPECT_EQ(wire::decodeReply(first.bytes).status, wire::DecodeStatus::Ok);
    const Received unknown =
        client.read(8, kReadTimeoutMs); // exactly its length: the next reply follows
    EXPECT_EQ(unknown.bytes, "XX\n04T\n\n");
    const Received second = client.read(scan::kReplyLength, kReadTimeoutMs);
    EXPECT_EQ(wire::decodeReply(second.bytes).status, wire::DecodeStatus::Ok);
}

TEST(SimServer, TwoConnectionsAtOnce)
{
    auto server = startServer();
    Client a, b;
    ASSERT_TRUE(a.connectTo(server->port()));
    ASSERT_TRUE(b.connectTo(server->port()));
    ASSERT_TRUE(a.send(scan::kScanRequest));
    ASSERT_TRUE(b.send(scan::kScanRequest));
    const Received fromB = readReply(b);
    const Received fromA = readReply(a);
    const wire::DecodeResult ra = wire::decodeReply(fromA.bytes),
                             rb = wire::decodeReply(fromB.bytes);
    ASSERT_EQ(ra.status, wire::DecodeStatus::Ok) << ra.error;
    ASSERT_EQ(rb.status, wire::DecodeStatus::Ok) << rb.error;
    EXPECT_NE(ra.scan.distances, rb.scan.distances); // two scans, not one sent twice
    // Both still serve.
    EXPECT_EQ(scanOnce(a).status, wire::DecodeStatus::Ok);
    EXPECT_EQ(scanOnce(b).status, wire::DecodeStatus::Ok);
    EXPECT_EQ(server->connectionsAccepted(), 2u);
}

TEST(SimServer, ConnectionsOneAfterAnother)
{
    auto server = startServer();
    for (int i = 0; i < 5; ++i) {
        Client client;
        ASSERT_TRUE(client.connectTo(server->port())) << i;
        EXPECT_EQ(scanOnce(client).status, wire::DecodeStatus::Ok) << i;
    }
    EXPECT_EQ(server->connectionsAccepted(), 5u);
}

TEST(SimServer, UnknownRequest)
{
    auto server = startServer();
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send("VV\n"));
    const Received r = client.read(1000, kReadTimeoutMs, isCompleteError);
    const std::string status = r.bytes.substr(3, 2);
    ASSERT_EQ(r.bytes.size(), 8u) << r.bytes;
    EXPECT_EQ(r.bytes.substr(0, 3), "VV\n");
    EXPECT_NE(status, "00");
    EXPECT_NE(status, "99");
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(status[0])) &&
                std::isdigit(static_cast<unsigned char>(status[1])));
    EXPECT_EQ(r.bytes[5], wire::checkCharacter(status.data(), 2));
    EXPECT_EQ(r.bytes.substr(6), "\n\n");

    // A near miss of the scan request is unknown too; the connection goes on.
    ASSERT_TRUE(client.send("MD0000076001102\n"));
    const Received nearMiss = client.read(1000, kReadTimeoutMs, isCompleteError);
    EXPECT_EQ(nearMiss.bytes,
              wire::encodeStatusReply("MD0000076001102\n", simulator::kUnknownRequestStatus));
    EXPECT_EQ(scanOnce(client).status, wire::DecodeStatus::Ok);
}

TEST(SimServer, OverlongRequestLineClosesTheConnection)
{
    auto server = startServer();
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send(std::string(2000, 'M')));
    EXPECT_TRUE(client.closesWithin(kReadTimeoutMs));
}

// Which scan a request arriving at a given time gets, on a clock started at
// t0: the first scan ending after it that no earlier request took.
TEST(SimPacing, ScanClockHandsOutEachScanOnce)
{
    using std::chrono::milliseconds;
    const simulator::ScanClock::Clock::time_point t0;
    const struct {
        int arrivesMs;
        uint64_t timestampMs; // also when it is ready, from t0
    } requests[] = {
        {0, 100},   // the scan under way when it arrived
        {10, 200},  // that one is taken: the next
        {150, 300}, // still queued behind the second
        {450, 500}, // a pause: the scan under way, not the missed ones
        {500, 600}, // exactly at a scan's end: the next one
        {499, 700}, // the clock may be read out of order by two threads
    };
    simulator::ScanClock clock(milliseconds(100));
    clock.start(t0);
    for (const auto &r : requests) {
        const simulator::ScanClock::Slot slot = clock.next(t0 + milliseconds(r.arrivesMs));
        EXPECT_EQ(slot.timestampMs, r.timestampMs) << "arriving at " << r.arrivesMs;
        EXPECT_EQ(slot.ready, t0 + milliseconds(r.timestampMs)) << "arriving at " << r.arrivesMs;
    }

    simulator::ScanClock unpaced(milliseconds(0));
    unpaced.start(t0);
    for (const auto at : {std::chrono::microseconds(0), std::chrono::microseconds(1234567),
                          std::chrono::microseconds(1234999)}) {
        const simulator::ScanClock::Slot slot = unpaced.next(t0 + at);
        EXPECT_EQ(slot.ready, t0 + at);
        EXPECT_EQ(slot.timestampMs, static_cast<uint64_t>(at.count() / 1000))
            << at.count() << " us";
    }
}

// Paced, the replies on one connection come one scan period apart or more,
// each stamped with the time its scan was ready, which is never after the
// reply arrives.
TEST(SimPacing, RepliesComeAtTheScanPeriodWithTheirScansTime)
{
    constexpr int kPeriodMs = 40;
    const auto started = Clock::now();
    auto server = startServer(pacedAt(kPeriodMs));
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    std::vector<uint32_t> timestamps;
    for (int i = 0; i < 5; ++i) {
        const wire::DecodeResult r = scanOnce(client);
        ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << i << ": " << r.error;
        const auto sinceStart =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        EXPECT_EQ(r.scan.timestamp % kPeriodMs, 0u) << i << ": " << r.scan.timestamp;
        EXPECT_LE(r.scan.timestamp, sinceStart) << i << ": stamped later than it arrived";
        if (!timestamps.empty()) {
            EXPECT_GE(r.scan.timestamp, timestamps.back() + kPeriodMs) << i;
        }
        timestamps.push_back(r.scan.timestamp);
    }
}

// Each request has a scan of its own: two connections asking at once get
// two scans, one period apart.
TEST(SimPacing, ConnectionsAskingAtOnceGetScansOfTheirOwn)
{
    constexpr int kPeriodMs = 40;
    auto server = startServer(pacedAt(kPeriodMs));
    Client a, b;
    ASSERT_TRUE(a.connectTo(server->port()));
    ASSERT_TRUE(b.connectTo(server->port()));
    ASSERT_TRUE(a.send(scan::kScanRequest));
    ASSERT_TRUE(b.send(scan::kScanRequest));
    const wire::DecodeResult ra = wire::decodeReply(readReply(a).bytes),
                             rb = wire::decodeReply(readReply(b).bytes);
    ASSERT_EQ(ra.status, wire::DecodeStatus::Ok) << ra.error;
    ASSERT_EQ(rb.status, wire::DecodeStatus::Ok) << rb.error;
    const uint32_t apart = ra.scan.timestamp > rb.scan.timestamp
                               ? ra.scan.timestamp - rb.scan.timestamp
                               : rb.scan.timestamp - ra.scan.timestamp;
    EXPECT_GE(apart, static_cast<uint32_t>(kPeriodMs));
    EXPECT_EQ(apart % kPeriodMs, 0u);
}

// Unpaced, the timestamps are the clock's: however fast the scans come,
// they never run ahead of the time that passed, nor go back.
TEST(SimPacing, UnpacedTimestampsFollowTheClock)
{
    auto server = startServer(unpaced());
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    const auto first = Clock::now();
    uint32_t firstStamp = 0, lastStamp = 0;
    for (int i = 0; i < 200; ++i) {
        const wire::DecodeResult r = scanOnce(client);
        ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << i << ": " << r.error;
        if (i == 0)
            firstStamp = r.scan.timestamp;
        EXPECT_GE(r.scan.timestamp, lastStamp) << i;
        lastStamp = r.scan.timestamp;
    }
    const auto passedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count();
    EXPECT_LE(lastStamp - firstStamp, passedMs + 1) << "200 scans in " << passedMs << " ms";
}

// A long period's wait ends at stop(), like any other.
TEST(SimPacing, StopEndsTheWaitForAScan)
{
    auto server = startServer(pacedAt(60000));
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send(scan::kScanRequest));
    EXPECT_TRUE(eventually([&] { return server->scansRequested() == 1; }));
    const auto before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(client.closesWithin(1000));
}

TEST(SimPacing, ANegativePeriodFailsToStart)
{
    simulator::Server server(pacedAt(-1));
    std::string error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_NE(error.find("scan period"), std::string::npos) << error;
}

// What a client sees of each fault: one entry per mode, its answer to a
// faulted scan request checked as the mode promises.
struct FaultSeen {
    const char *name;
    simulator::Fault fault;
    int readMs; // how long the client waits for the answer
    void (*check)(const Received &answer, Clock::duration took);
};

void PrintTo(const FaultSeen &seen, std::ostream *out) { *out << seen.name; }

void neverAnswered(const Received &r, Clock::duration)
{
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_FALSE(r.closed) << "the connection stays open";
}

void cutShort(const Received &r, Clock::duration)
{
    EXPECT_TRUE(r.closed);
    ASSERT_GT(r.bytes.size(), 0u);
    EXPECT_LT(r.bytes.size(), 2403u);
    // The head of a good reply, cut short.
    const std::string ack = "MD0000076001101\n00P\n\n";
    const std::size_t head = std::min(r.bytes.size(), ack.size());
    EXPECT_EQ(r.bytes.substr(0, head), ack.substr(0, head));
    const wire::DecodeResult result = wire::decodeReply(r.bytes);
    EXPECT_EQ(result.status, wire::DecodeStatus::Invalid);
    EXPECT_EQ(result.error.rfind("reply is " + std::to_string(r.bytes.size()) + " bytes", 0), 0u)
        << result.error;
}

void failsACheck(const Received &r, Clock::duration)
{
    ASSERT_EQ(r.bytes.size(), 2403u);
    const wire::DecodeResult result = wire::decodeReply(r.bytes);
    EXPECT_EQ(result.status, wire::DecodeStatus::Invalid);
    EXPECT_EQ(result.error.rfind("data line ", 0), 0u) << result.error;
    EXPECT_NE(result.error.find(": check character "), std::string::npos) << result.error;
}

void deviceError(const Received &r, Clock::duration)
{
    EXPECT_EQ(r.bytes, "MD0000076001101\n50U\n\n");
    const wire::DecodeResult result = wire::decodeReply(r.bytes);
    EXPECT_EQ(result.status, wire::DecodeStatus::DeviceError) << result.error;
    EXPECT_EQ(result.deviceStatus, simulator::kErrorStatus);
}

void goodReply(const Received &r, Clock::duration)
{
    ASSERT_EQ(r.bytes.size(), 2403u);
    EXPECT_FALSE(r.closed);
    const wire::DecodeResult result = wire::decodeReply(r.bytes);
    EXPECT_EQ(result.status, wire::DecodeStatus::Ok) << result.error;
}

void dripped(const Received &r, Clock::duration took)
{
    goodReply(r, took);
    EXPECT_GT(took, std::chrono::milliseconds(100)) << "it drips";
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_GT(r.reads, 20);
}

void closedWithoutAByte(const Received &r, Clock::duration)
{
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_TRUE(r.closed);
}

const FaultSeen kFaultsSeen[] = {
    {"Stall", simulator::Fault::Stall, 300, neverAnswered},
    {"Short", simulator::Fault::Short, kReadTimeoutMs, cutShort},
    {"Garble", simulator::Fault::Garble, kReadTimeoutMs, failsACheck},
    {"ErrorStatus", simulator::Fault::ErrorStatus, kReadTimeoutMs, deviceError},
    {"Drip", simulator::Fault::Drip, kReadTimeoutMs, dripped},
    {"Split", simulator::Fault::Split, kReadTimeoutMs, goodReply},
    {"Refuse", simulator::Fault::Refuse, kReadTimeoutMs, closedWithoutAByte},
};

const FaultSeen &seenOf(simulator::Fault fault)
{
    for (const FaultSeen &seen : kFaultsSeen)
        if (seen.fault == fault)
            return seen;
    ADD_FAILURE() << "no entry for fault " << simulator::faultName(fault);
    return kFaultsSeen[0];
}

// A client that asks for one scan after another, connecting again after
// the simulator closed its connection.
class Asker {
public:
    // `connectionEach`: every request on a connection of its own.
    explicit Asker(uint16_t port, bool connectionEach = false)
        : port(port), connectionEach(connectionEach)
    {
    }

    // The answer to the next scan request, as the mode of `seen` waits for
    // it; the request may fail to go out where the connection was refused.
    Received ask(int readMs, Clock::duration *took)
    {
        if (!client) {
            client = std::make_unique<Client>();
            EXPECT_TRUE(client->connectTo(port));
        }
        const auto start = Clock::now();
        client->send(scan::kScanRequest);
        Received r = readReply(*client, readMs);
        *took = Clock::now() - start;
        if (r.closed || connectionEach)
            client.reset();
        return r;
    }

private:
    uint16_t port;
    bool connectionEach;
    std::unique_ptr<Client> client;
};

class EachFault : public ::testing::TestWithParam<FaultSeen> {};

// Every faulted request shows its mode and counts under it.
TEST_P(EachFault, ShowsToTheClientAndCountsUnderItsMode)
{
    const FaultSeen &seen = GetParam();
    auto server = startWithFault(seen.fault);
    Asker asker(server->port());
    for (int i = 0; i < 3; ++i) {
        Clock::duration took{};
        const Received r = asker.ask(seen.readMs, &took);
        seen.check(r, took);
    }
    EXPECT_TRUE(eventually([&] { return server->faultsInjected(seen.fault) == 3; }));
    EXPECT_EQ(server->faultsInjected(), 3u);
    // A refusal closes the connection before any request is read.
    EXPECT_EQ(server->scansRequested(), seen.fault == simulator::Fault::Refuse ? 0u : 3u);
}

INSTANTIATE_TEST_SUITE_P(Modes, EachFault, ::testing::ValuesIn(kFaultsSeen),
                         [](const auto &info) { return std::string(info.param.name); });

// Only the requests (for Refuse: connections) whose number is a multiple of
// --fault-every are faulted; the others are served intact.
struct EveryKth {
    const char *name;
    simulator::Fault fault;
    int every;
    int asked;
};

void PrintTo(const EveryKth &c, std::ostream *out) { *out << c.name; }

class FaultEvery : public ::testing::TestWithParam<EveryKth> {};

TEST_P(FaultEvery, FaultsOnlyTheMultiplesAndServesTheRest)
{
    const EveryKth &c = GetParam();
    const FaultSeen &seen = seenOf(c.fault);
    auto server = startWithFault(c.fault, c.every);
    // Refuse counts connections, the others requests.
    Asker asker(server->port(), c.fault == simulator::Fault::Refuse);
    for (int n = 1; n <= c.asked; ++n) {
        SCOPED_TRACE("scan request " + std::to_string(n));
        Clock::duration took{};
        const bool faulted = n % c.every == 0;
        const Received r = asker.ask(faulted ? seen.readMs : kReadTimeoutMs, &took);
        (faulted ? seen.check : goodReply)(r, took);
    }
    EXPECT_EQ(server->faultsInjected(), static_cast<uint64_t>(c.asked / c.every));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FaultEvery,
    ::testing::Values(EveryKth{"GarbleEveryThird", simulator::Fault::Garble, 3, 7},
                      EveryKth{"StallEveryOther", simulator::Fault::Stall, 2, 3},
                      EveryKth{"RefuseEveryOther", simulator::Fault::Refuse, 2, 4}),
    [](const auto &info) { return std::string(info.param.name); });

// Each faulted request shows its mode to the client and counts under it;
// the request between them is served intact; Refuse's turn closes that
// request's connection.
TEST(SimFault, CycleTakesEveryModeInTurn)
{
    std::vector<simulator::Fault> turns = simulator::faultCycle();
    turns.push_back(turns.front()); // and round again
    auto server = startWithFault(simulator::Fault::Cycle, 2);
    Asker asker(server->port());
    for (simulator::Fault expected : turns) {
        const FaultSeen &seen = seenOf(expected);
        SCOPED_TRACE(seen.name);
        Clock::duration took{};
        goodReply(asker.ask(kReadTimeoutMs, &took), took);
        const uint64_t before = server->faultsInjected(expected);
        const Received r = asker.ask(seen.readMs, &took);
        EXPECT_TRUE(eventually([&] { return server->faultsInjected(expected) == before + 1; }));
        seen.check(r, took);
    }
    EXPECT_EQ(server->faultsInjected(turns.front()), 2u);
    for (std::size_t i = 1; i + 1 < turns.size(); ++i)
        EXPECT_EQ(server->faultsInjected(turns[i]), 1u) << simulator::faultName(turns[i]);
    EXPECT_EQ(server->faultsInjected(), turns.size());
}

// A request that is never answered holds nothing up when the simulator stops.
TEST(SimFault, StopEndsAStalledExchangeAtOnce)
{
    auto server = startWithFault(simulator::Fault::Stall);
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send(scan::kScanRequest));
    EXPECT_TRUE(eventually([&] { return server->faultsInjected() == 1; }));
    const auto before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(client.closesWithin(1000));
}

TEST(SimTruth, MatchesWhatWasSent)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    simulator::ServerOptions options = unpaced();
    options.truthFile = dir.file("truth.txt");
    options.fault = simulator::Fault::Garble;
    options.faultEvery = 3; // scan 3 is garbled: no truth line for it
    auto server = startServer(options);
    std::vector<std::pair<uint64_t, wire::Scan>> sent;
    {
        Client a, b;
        ASSERT_TRUE(a.connectTo(server->port()));
        ASSERT_TRUE(b.connectTo(server->port()));
        for (uint64_t n = 1; n <= 5; ++n) {
            const wire::DecodeResult r = scanOnce(n % 2 ? a : b);
            if (n == 3) {
                EXPECT_EQ(r.status, wire::DecodeStatus::Invalid);
                continue;
            }
            ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << n << ": " << r.error;
            sent.emplace_back(n, r.scan);
        }
    }
    const std::vector<TruthLine> truth = readTruth(options.truthFile);
    ASSERT_EQ(truth.size(), sent.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        EXPECT_EQ(truth[i].scan, sent[i].first);
        EXPECT_EQ(truth[i].timestamp, sent[i].second.timestamp);
        EXPECT_EQ(truth[i].distances, sent[i].second.distances) << "scan " << truth[i].scan;
    }
}

TEST(SimTruth, UnwritableFileFailsToStart)
{
    simulator::ServerOptions options;
    options.truthFile = "/nonexistent-directory/truth.txt";
    simulator::Server server(options);
    std::string error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_NE(error.find("truth"), std::string::npos) << error;
}

TEST(SimScene, DeterministicForASeed)
{
    simulator::ServerOptions one = unpaced(), other = unpaced();
    other.seed = 2;
    auto a = startServer(one), b = startServer(one), c = startServer(other);
    Client ca, cb, cc;
    ASSERT_TRUE(ca.connectTo(a->port()));
    ASSERT_TRUE(cb.connectTo(b->port()));
    ASSERT_TRUE(cc.connectTo(c->port()));
    for (int i = 0; i < 3; ++i) {
        const wire::DecodeResult ra = scanOnce(ca), rb = scanOnce(cb), rc = scanOnce(cc);
        ASSERT_EQ(ra.status, wire::DecodeStatus::Ok);
        ASSERT_EQ(rb.status, wire::DecodeStatus::Ok);
        ASSERT_EQ(rc.status, wire::DecodeStatus::Ok);
        EXPECT_EQ(ra.scan.distances, rb.scan.distances) << i;
        EXPECT_NE(ra.scan.distances, rc.scan.distances) << i;
    }
}

// The open door and window: each step reads as in the room or, through
// an opening, the far surface outside, past the maximum range; a few do.
TEST(SimScene, OpenDoorAddsAFewFarReadingsToTheRoom)
{
    simulator::SceneOptions room;
    simulator::SceneOptions open = room;
    open.kind = simulator::SceneKind::OpenDoor;
    for (const uint64_t scan : {0u, 50u, 120u}) {
        const std::vector<uint32_t> inRoom = simulator::Scene(room).distances(scan);
        const std::vector<uint32_t> withDoor = simulator::Scene(open).distances(scan);
        int far = 0;
        int valid = 0;
        for (std::size_t step = 0; step < inRoom.size(); ++step) {
            valid += wire::isValidDistance(withDoor[step]);
            if (withDoor[step] == inRoom[step])
                continue;
            ++far;
            EXPECT_GT(withDoor[step], 50000u) << "scan " << scan << " step " << step;
            EXPECT_LT(withDoor[step], 65000u) << "scan " << scan << " step " << step;
        }
        EXPECT_GE(far, valid / 50) << "scan " << scan;
        EXPECT_LE(far, valid / 8) << "scan " << scan;
    }
}

// Each step reads along its own geometry's direction: the scene with the
// front one step further on reads at step s + 1 what it read at step s,
// the field of view's edge included, for the default geometry and another.
TEST(SimScene, StepsFollowTheGeometry)
{
    for (const char *setting : {"", "fov=270,front-step=540,steps-per-rev=1440"}) {
        simulator::SceneOptions base;
        base.noiseMm = 0;
        if (*setting != '\0') {
            ASSERT_FALSE(geometry::parseGeometry(setting, &base.geometry)) << setting;
        }
        simulator::SceneOptions turned = base;
        ++turned.geometry.frontStep;
        for (const uint64_t scan : {0u, 77u}) {
            const std::vector<uint32_t> before = simulator::Scene(base).distances(scan);
            const std::vector<uint32_t> after = simulator::Scene(turned).distances(scan);
            const std::vector<uint32_t> shifted(after.begin() + 1, after.end());
            EXPECT_EQ(shifted, std::vector<uint32_t>(before.begin(), before.end() - 1))
                << "geometry '" << setting << "', scan " << scan;
        }
    }
}

TEST(SimServer, StopClosesEveryConnectionAndIsIdempotent)
{
    auto server = startServer();
    Client clients[4];
    for (Client &client : clients)
        ASSERT_TRUE(client.connectTo(server->port()));
    EXPECT_EQ(scanOnce(clients[0]).status, wire::DecodeStatus::Ok);
    EXPECT_TRUE(eventually([&] { return server->connectionsAccepted() == 4; }));
    const auto before = Clock::now();
    server->stop();
    server->stop();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    for (Client &client : clients)
        EXPECT_TRUE(client.closesWithin(1000));
    Client late;
    EXPECT_FALSE(late.connectTo(server->port())) << "the listener is closed";
}

TEST(SimServer, StopDuringDrip)
{
    auto server = startWithFault(simulator::Fault::Drip);
    Client client;
    ASSERT_TRUE(client.connectTo(server->port()));
    ASSERT_TRUE(client.send(scan::kScanRequest));
    EXPECT_FALSE(client.read(50, 1000).bytes.empty());
    const auto before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
}

TEST(SimServer, StartErrors)
{
    auto first = startServer();
    simulator::ServerOptions same;
    same.port = first->port();
    simulator::Server second(same);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find(std::to_string(first->port())), std::string::npos) << error;

    simulator::ServerOptions bad;
    bad.bindAddress = "999.1.2.3";
    simulator::Server third(bad);
    EXPECT_FALSE(third.start(&error));
    EXPECT_FALSE(error.empty());

    std::string again;
    EXPECT_FALSE(first->start(&again));
    EXPECT_FALSE(again.empty());
}

} // namespace
