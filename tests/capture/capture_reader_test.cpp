// The capture reader and the range finder's sessions found in it, on
// captures forged for each case: every link type and IP version read,
// segments out of order, repeated or lost, refusals, closes and silences.
#include "capture/capture_reader.h"
#include "capture/device_sessions.h"
#include "forged_capture.h"
#include "scratch_dir.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

namespace {

using capture::CaptureContents;
using capture::DeviceSession;

wire::Scan scanNumber(uint32_t n)
{
    wire::Scan scan;
    scan.timestamp = 1000 + n;
    for (int step = 0; step < wire::kSteps; ++step)
        scan.distances.push_back(500 + n * 10 + static_cast<uint32_t>(step));
    return scan;
}

std::string replyOf(uint32_t n) { return wire::encodeReply(scanNumber(n)); }

std::string replyBytes(const capture::RecordedExchange &exchange)
{
    std::string bytes;
    for (const capture::RecordedPiece &piece : exchange.reply)
        bytes += piece.bytes;
    return bytes;
}

// Two scans on one connection, each reply in two segments, then the host
// closes.
ForgedConnection twoScans(const std::string &host, const std::string &device)
{
    ForgedConnection connection(host, 40000, device, 10940);
    connection.connect(0.0);
    for (uint32_t n = 1; n <= 2; ++n) {
        connection.hostSends(n * 0.1, wire::kScanRequest);
        connection.deviceSends(n * 0.1 + 0.02, replyOf(n), 1300);
    }
    connection.hostCloses(0.5);
    return connection;
}

class ForgedCaptures : public ::testing::Test {
protected:
    std::vector<DeviceSession> sessionsOf(int linkType, const std::vector<ForgedPacket> &packets,
                                          const capture::DeviceFilter &device = {})
    {
        const std::string path = dir.file("forged.pcap");
        EXPECT_TRUE(writeCapture(path, linkType, packets));
        std::string error;
        EXPECT_TRUE(capture::readCapture(path, &contents, &error)) << error;
        return capture::findDeviceSessions(contents, device);
    }

    void expectTwoWholeScans(const std::vector<DeviceSession> &sessions)
    {
        ASSERT_EQ(sessions.size(), 1u);
        ASSERT_EQ(sessions[0].exchanges.size(), 2u);
        EXPECT_TRUE(sessions[0].gap.empty()) << sessions[0].gap;
        for (uint32_t n = 1; n <= 2; ++n) {
            const capture::RecordedExchange &exchange = sessions[0].exchanges[n - 1];
            EXPECT_EQ(exchange.request, wire::kScanRequest);
            EXPECT_EQ(replyBytes(exchange), replyOf(n)) << "reply " << n;
            EXPECT_EQ(exchange.ending, sim::ReplayEnding::StayOpen);
        }
    }

    testsupport::ScratchDir dir;
    CaptureContents contents;
};

struct Framing {
    const char *name;
    int linkType;
    const char *host;
    const char *device;
};

void PrintTo(const Framing &framing, std::ostream *out) { *out << framing.name; }

class EveryFraming : public ForgedCaptures, public ::testing::WithParamInterface<Framing> {};

TEST_P(EveryFraming, GivesTheRepliesByteForByte)
{
    const Framing &f = GetParam();
    const std::vector<DeviceSession> sessions =
        sessionsOf(f.linkType, twoScans(f.host, f.device).packets);
    expectTwoWholeScans(sessions);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].device.address, f.device);
    EXPECT_EQ(sessions[0].device.port, 10940);
    EXPECT_EQ(sessions[0].host.address, f.host);
    EXPECT_EQ(contents.unreadablePackets, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    LinkTypes, EveryFraming,
    ::testing::Values(Framing{"EthernetV4", DLT_EN10MB, "192.0.2.1", "192.0.2.10"},
                      Framing{"EthernetV6", DLT_EN10MB, "2001:db8::1", "2001:db8::10"},
                      Framing{"CookedV1", DLT_LINUX_SLL, "192.0.2.1", "192.0.2.10"},
                      Framing{"CookedV2V4", DLT_LINUX_SLL2, "192.0.2.1", "192.0.2.10"},
                      Framing{"CookedV2V6", DLT_LINUX_SLL2, "2001:db8::1", "2001:db8::10"},
                      Framing{"RawV4", DLT_RAW, "192.0.2.1", "192.0.2.10"},
                      Framing{"RawV6", DLT_RAW, "2001:db8::1", "2001:db8::10"}),
    [](const ::testing::TestParamInfo<Framing> &info) { return info.param.name; });

// In twoScans(): the connect (3 packets), the first request, then the
// first reply's two segments.
constexpr std::size_t kFirstRequest = 3;
constexpr std::size_t kFirstReplySegments[] = {4, 5};

TEST_F(ForgedCaptures, SegmentsOutOfOrderAreReassembled)
{
    ForgedConnection connection = twoScans("192.0.2.1", "192.0.2.10");
    std::swap(connection.packets[kFirstReplySegments[0]],
              connection.packets[kFirstReplySegments[1]]);
    expectTwoWholeScans(sessionsOf(DLT_EN10MB, connection.packets));
}

TEST_F(ForgedCaptures, RetransmittedSegmentsCountOnce)
{
    std::vector<ForgedPacket> packets = twoScans("192.0.2.1", "192.0.2.10").packets;
    // The first segment again after the second, and the request twice.
    const ForgedPacket segment = packets[kFirstReplySegments[0]], request = packets[kFirstRequest];
    packets.insert(packets.begin() + kFirstReplySegments[1] + 1, segment);
    packets.insert(packets.begin() + kFirstRequest + 1, request);
    expectTwoWholeScans(sessionsOf(DLT_EN10MB, packets));
}

TEST_F(ForgedCaptures, AGapEndsTheSessionBeforeTheReplyItCuts)
{
    ForgedConnection connection("192.0.2.1", 40000, "192.0.2.10", 10940);
    connection.connect(0.0);
    for (uint32_t n = 1; n <= 3; ++n) {
        connection.hostSends(n * 0.1, wire::kScanRequest);
        connection.deviceSends(n * 0.1 + 0.02, replyOf(n), 1000);
    }
    connection.hostCloses(0.5);
    // Reply 2 loses its middle segment: 3 connect, then 4 per exchange.
    std::vector<ForgedPacket> packets = connection.packets;
    packets.erase(packets.begin() + 3 + 4 + 2);

    const std::vector<DeviceSession> sessions = sessionsOf(DLT_EN10MB, packets);
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(sessions[0].exchanges.size(), 1u) << "the replay ends before the cut reply";
    EXPECT_EQ(replyBytes(sessions[0].exchanges[0]), replyOf(1));
    EXPECT_NE(
        sessions[0].gap.find("missing after byte " + std::to_string(replyOf(1).size() + 1000)),
        std::string::npos)
        << sessions[0].gap;
    EXPECT_EQ(capture::toReplayScript(sessions).conversations.size(), 1u);
}

TEST_F(ForgedCaptures, RefusalsClosesAndSilencesAreKept)
{
    std::vector<ForgedPacket> packets;
    ForgedConnection refused("192.0.2.1", 40000, "192.0.2.10", 10940);
    refused.refuse(0.0);
    // A request without an answer, one answered, one after which the
    // device closes without answering.
    ForgedConnection faulty("192.0.2.1", 40001, "192.0.2.10", 10940);
    faulty.connect(1.0);
    faulty.hostSends(1.1, wire::kScanRequest);
    faulty.hostSends(1.7, wire::kScanRequest);
    faulty.deviceSends(1.75, replyOf(1));
    faulty.hostSends(1.8, wire::kScanRequest);
    faulty.deviceCloses(1.81);
    faulty.hostCloses(1.82);
    // The host gives up first: the device's FIN only answers it.
    ForgedConnection quiet("192.0.2.1", 40002, "192.0.2.10", 10940);
    quiet.connect(2.0);
    quiet.hostSends(2.1, wire::kScanRequest);
    quiet.hostCloses(2.6);
    for (const ForgedConnection *c : {&refused, &faulty, &quiet})
        packets.insert(packets.end(), c->packets.begin(), c->packets.end());

    const std::vector<DeviceSession> sessions = sessionsOf(DLT_EN10MB, packets);
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_TRUE(sessions[0].refused);
    EXPECT_TRUE(sessions[0].exchanges.empty());

    ASSERT_EQ(sessions[1].exchanges.size(), 3u);
    EXPECT_TRUE(sessions[1].exchanges[0].reply.empty());
    EXPECT_EQ(sessions[1].exchanges[0].ending, sim::ReplayEnding::StayOpen);
    EXPECT_EQ(replyBytes(sessions[1].exchanges[1]), replyOf(1));
    EXPECT_TRUE(sessions[1].exchanges[2].reply.empty());
    EXPECT_EQ(sessions[1].exchanges[2].ending, sim::ReplayEnding::Close);

    ASSERT_EQ(sessions[2].exchanges.size(), 1u);
    EXPECT_EQ(sessions[2].exchanges[0].ending, sim::ReplayEnding::StayOpen);

    // The replay keeps each reply's pace after its request.
    const sim::ReplayScript script = capture::toReplayScript(sessions);
    ASSERT_EQ(script.conversations.size(), 3u);
    EXPECT_TRUE(script.conversations[0].refused);
    ASSERT_FALSE(script.conversations[1].exchanges[1].reply.empty());
    EXPECT_NEAR(static_cast<double>(script.conversations[1].exchanges[1].reply[0].after.count()),
                50000, 2);
}

TEST_F(ForgedCaptures, ANamedDeviceIsFoundWithoutTheScanRequest)
{
    ForgedConnection other("192.0.2.1", 40000, "192.0.2.10", 10940);
    other.connect(0.0);
    other.hostSends(0.1, "HELLO\n");
    other.deviceSends(0.2, "WORLD\n");
    other.hostCloses(0.3);
    EXPECT_TRUE(sessionsOf(DLT_EN10MB, other.packets).empty()) << "not by the scan request";

    const std::vector<DeviceSession> named =
        sessionsOf(DLT_EN10MB, other.packets, {"192.0.2.10", 10940});
    ASSERT_EQ(named.size(), 1u);
    ASSERT_EQ(named[0].exchanges.size(), 1u);
    EXPECT_EQ(replyBytes(named[0].exchanges[0]), "WORLD\n");
}

TEST_F(ForgedCaptures, ACutOffFileIsReadUpToItsLastWholePacket)
{
    const ForgedConnection connection = twoScans("192.0.2.1", "192.0.2.10");
    const std::string path = dir.file("cut.pcap");
    ASSERT_TRUE(writeCapture(path, DLT_EN10MB, connection.packets));
    // Into the last reply's second segment.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 200 - 200);

    std::string error;
    ASSERT_TRUE(capture::readCapture(path, &contents, &error)) << error;
    EXPECT_FALSE(contents.truncation.empty());
    EXPECT_LT(contents.packets, connection.packets.size());
    const std::vector<DeviceSession> sessions = capture::findDeviceSessions(contents, {});
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_GE(sessions[0].exchanges.size(), 1u);
    EXPECT_EQ(replyBytes(sessions[0].exchanges[0]), replyOf(1));
}

} // namespace
