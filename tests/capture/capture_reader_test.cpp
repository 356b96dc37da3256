// SPDX-License-Identifier: MIT
// The capture reader and the range finder's sessions found in it, on
// captures forged for each case: every link type and IP version read,
// segments out of order, repeated or lost, refusals, closes and silences,
// and the odd and hostile captures of the field.
#include "forged_capture.h"
#include "scratch_dir.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>

namespace {

using capture::DeviceSession;

// The scan tells its number in both the timestamp and the distances: scan 1 has timestamp 1001 and
// distances from 510 up, scan 2 has 1002 and 520 up. Replies that are swapped or mixed therefore
// compare unequal.
wire::Scan scanNumber(uint32_t n)
{
    wire::Scan scan;
    scan.timestamp = 1000 + n;
    for (int step = 0; step < wire::kSteps; ++step)
        scan.distances.push_back(500 + n * 10 + static_cast<uint32_t>(step));
    return scan;
}

std::string replyOf(uint32_t n) { return wire::encodeReply(scanNumber(n)); }

// Joins the pieces in their recorded order. Where the reply was cut is lost here, so tests can
// compare content whatever the segment size.
std::string replyBytes(const capture::RecordedExchange &exchange)
{
    std::string bytes;
    for (const capture::RecordedPiece &piece : exchange.reply)
        bytes += piece.bytes;
    return bytes;
}

// `scans` scans on one connection, each reply in segments of `segment`
// bytes, then the host closes.
ForgedConnection scansOn(const std::string &host, const std::string &device, uint32_t scans = 2,
                         std::size_t segment = 1300, uint16_t hostPort = 40000,
                         uint32_t hostSeq = 1000, double start = 0)
{
    // Request n goes out at start + n * 0.1 s and its reply 20 ms later; the defaults give 0.1,
    // 0.12, 0.2 and 0.22 s, with the close at 0.5 s. A reply makes two segments at 1300 bytes,
    // three at 1000 and one at 3000, and tests below pick packets by these counts.
    ForgedConnection connection(host, hostPort, device, 10940, hostSeq);
    connection.connect(start);
    for (uint32_t n = 1; n <= scans; ++n) {
        connection.hostSends(start + n * 0.1, scan::kScanRequest);
        connection.deviceSends(start + n * 0.1 + 0.02, replyOf(n), segment);
    }
    connection.hostCloses(start + scans * 0.1 + 0.3);
    return connection;
}

// Gives 12 packets: 3 for the connect, 3 for each of the two exchanges and 3 for the close. Tests
// that take packets by index rely on this, so a change to the defaults of scansOn() would shift
// them.
ForgedConnection twoScans(const std::string &host, const std::string &device)
{
    return scansOn(host, device);
}

class ForgedCaptures : public ::testing::Test {
protected:
    // Writes the packets to a file and reads it back through the collector. The result lives in
    // the fixture and is returned by reference, so the next read() overwrites what an earlier one
    // gave. The checks are EXPECT_ because ASSERT_ does not compile in a function that returns a
    // value.
    const CollectedCapture &read(int linkType, const std::vector<ForgedPacket> &packets,
                                 const capture::DeviceChoice &choice = {})
    {
        const std::string path = dir.file("forged.pcap");
        EXPECT_TRUE(writeCapture(path, linkType, packets));
        collected = collectCapture(path, choice);
        EXPECT_TRUE(collected.read) << collected.error;
        return collected;
    }

    void expectScans(const CollectedSession &session, const std::vector<uint32_t> &scans)
    {
        // Keeps the index in the loop within the exchanges: on another count the helper ends here,
        // while the test that called it goes on.
        ASSERT_EQ(session.exchanges.size(), scans.size());
        for (std::size_t i = 0; i < scans.size(); ++i) {
            const capture::RecordedExchange &exchange = session.exchanges[i];
            EXPECT_EQ(exchange.request, scan::kScanRequest);
            EXPECT_EQ(replyBytes(exchange), replyOf(scans[i])) << "reply " << scans[i];
        }
    }

    testsupport::ScratchDir dir;
    CollectedCapture collected;
};

// One way of wrapping the same TCP session. The form of the addresses, dotted or with colons, goes
// with the IP version of the forged packets.
struct Framing {
    const char *name;
    int linkType;
    const char *host;
    const char *device;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Framing.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Framing &framing, std::ostream *out) { *out << framing.name; }

class EveryFraming : public ForgedCaptures, public ::testing::WithParamInterface<Framing> {};

TEST_P(EveryFraming, GivesTheRepliesByteForByte)
{
    const Framing &f = GetParam();
    const CollectedCapture &c = read(f.linkType, twoScans(f.host, f.device).packets);
    ASSERT_EQ(c.sessions.size(), 1u);
    expectScans(c.sessions[0], {1, 2});
    EXPECT_EQ(c.sessions[0].summary.device.address, f.device);
    EXPECT_EQ(c.sessions[0].summary.device.port, 10940);
    EXPECT_EQ(c.sessions[0].summary.host.address, f.host);
    EXPECT_EQ(c.stats.unreadablePackets, 0u);
}

// The last argument makes the parameter's name the name of the test, so the names must be unique
// and consist of letters, digits and underscores.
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

// Every file format read: pcap as other writers write it, pcapng in its
// variants, each also compressed with gzip.
struct Format {
    const char *name;
    // Returns whether the file was written. The test hands the same session to each writer, so the
    // cases differ in the file format and not in the traffic.
    std::function<bool(const std::string &path, const std::vector<ForgedPacket> &packets)> write;
    std::size_t otherLinkPackets = 0; // packets of a link type not read, left out
};

void PrintTo(const Format &format, std::ostream *out) { *out << format.name; }

// Writes the uncompressed file beside the target and compresses that into `path`. If the first
// step fails, && skips the second and the result is false.
bool gzipped(const std::string &path, const std::function<bool(const std::string &)> &write)
{
    return write(path + ".plain") && gzipFile(path + ".plain", path);
}

const Format kFormats[] = {
    {"PcapNanoseconds",
     [](const std::string &p, const std::vector<ForgedPacket> &packets) {
         // The two flags stand for big-endian byte order and nanosecond timestamps, in this order;
         // here the second is set alone.
         return writePcap(p, DLT_EN10MB, packets, {false, true});
     }},
    {"PcapBigEndian",
     [](const std::string &p, const std::vector<ForgedPacket> &packets) {
         return writePcap(p, DLT_EN10MB, packets, {true, false});
     }},
    {"Pcapng", [](const std::string &p,
                  const std::vector<ForgedPacket> &packets) { return writePcapng(p, packets); }},
    {"PcapngBigEndianNanoseconds",
     [](const std::string &p, const std::vector<ForgedPacket> &packets) {
         return writePcapng(p, packets, {true, true});
     }},
    {"PcapngASectionForEachPacket",
     [](const std::string &p, const std::vector<ForgedPacket> &packets) {
         FileLayout layout;
         // In pcapng a new section starts its own list of interfaces, so the reader has to take up
         // link type and time resolution again with each packet.
         layout.sectionEach = true;
         return writePcapng(p, packets, layout);
     }},
    // dumpcap -i lo -i any, or mergecap: interfaces of different link types.
    {"PcapngInterfacesOfTwoLinkTypes",
     [](const std::string &p, const std::vector<ForgedPacket> &session) {
         FileLayout layout;
         layout.interfaces = {DLT_PPP, DLT_LINUX_SLL2, DLT_EN10MB};
         std::vector<ForgedPacket> packets = session;
         // Odd packets go to interface 1 and even ones to interface 2, so a single TCP connection
         // is spread over two link types and must still come out as one session.
         for (std::size_t i = 0; i < packets.size(); ++i)
             packets[i].interface = i % 2 ? 1 : 2;
         // A copy of the connection's first packet, put on the PPP interface at the front of the
         // file. It has to be counted as a packet of another link type and otherwise passed over,
         // hence the 1 expected for this format.
         ForgedPacket other = packets.front();
         other.interface = 0;
         packets.insert(packets.begin(), other);
         return writePcapng(p, packets, layout);
     },
     1},
    {"GzippedPcap",
     [](const std::string &p, const std::vector<ForgedPacket> &packets) {
         return gzipped(p, [&](const std::string &plain) {
             return writeCapture(plain, DLT_LINUX_SLL, packets);
         });
     }},
    {"GzippedPcapng",
     [](const std::string &p, const std::vector<ForgedPacket> &packets) {
         return gzipped(p, [&](const std::string &plain) { return writePcapng(plain, packets); });
     }},
};

class EveryFormat : public ForgedCaptures, public ::testing::WithParamInterface<Format> {};

TEST_P(EveryFormat, GivesTheRepliesByteForByteAtTheirTimes)
{
    const std::string path = dir.file("forged.capture");
    ASSERT_TRUE(GetParam().write(path, twoScans("192.0.2.1", "192.0.2.10").packets));
    collected = collectCapture(path);
    ASSERT_TRUE(collected.read) << collected.error;
    EXPECT_TRUE(collected.stats.readError.empty()) << collected.stats.readError;
    EXPECT_EQ(collected.stats.otherLinkPackets, GetParam().otherLinkPackets);
    ASSERT_EQ(collected.sessions.size(), 1u);
    expectScans(collected.sessions[0], {1, 2});
    // twoScans(): each reply 20 ms after its request.
    const replay::ReplayExchange paced =
        capture::toReplayExchange(collected.sessions[0].exchanges[0]);
    ASSERT_FALSE(paced.reply.empty());
    // The first request is at 0.1 s and its reply at 0.12 s, which makes 20000 microseconds. The
    // margin of 2 absorbs rounding in the file's timestamps and in the arithmetic on doubles.
    EXPECT_NEAR(static_cast<double>(paced.reply[0].after.count()), 20000, 2);
}

INSTANTIATE_TEST_SUITE_P(Files, EveryFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ForgedCaptures, TimeGoingBackwardsIsCounted)
{
    std::vector<ForgedPacket> packets = twoScans("192.0.2.1", "192.0.2.10").packets;
    // Index 5 is the second segment of the first reply and the sixth packet, as firstBackwards
    // counts from 1. The next packet, at 0.2 s, is a step forwards again, so the count stays 1. A
    // segment's place in the stream does not depend on its time, so both scans must still be
    // whole.
    packets[5].time = -9.5; // a clock set back for one packet
    const CollectedCapture &c = read(DLT_EN10MB, packets);
    EXPECT_EQ(c.stats.backwards, 1u);
    EXPECT_EQ(c.stats.firstBackwards, 6u);
    EXPECT_NEAR(c.stats.backwardsTo, -9.5, 1e-6);
    ASSERT_EQ(c.sessions.size(), 1u);
    expectScans(c.sessions[0], {1, 2});
}

// The replay's own connection adds a round trip: each reply waits what
// the range finder took, its time less the round trip the recording holds.
TEST_F(ForgedCaptures, TheReplaysPaceLeavesOutTheRecordedRoundTrip)
{
    struct Case {
        const char *name;
        double roundTrip;               // of the recorded connect; < 0: none recorded
        std::vector<double> replyAfter; // each reply's time after its request
        std::vector<long> paced;        // what the replay waits, microseconds
    };
    // With a round trip of 10 ms, replies after 50 and 30 ms are paced at 40 and 20 ms. Without
    // one, the fastest answer so far stands in for it: 4 - 4 = 0, 2 - 2 = 0, then 5 - 2 = 3 ms. A
    // minimum over the whole session would give 4 - 2 = 2 ms for the first reply instead of 0.
    const Case cases[] = {
        {"the connect's", 0.010, {0.050, 0.030}, {40000, 20000}},
        // Without a connect: no answer comes sooner than a round trip.
        {"the fastest answer's", -1, {0.004, 0.002, 0.005}, {0, 0, 3000}},
    };
    for (const Case &one : cases) {
        ForgedConnection connection("192.0.2.1", 40000, "192.0.2.10", 10940);
        // A negative value leaves out the handshake, so that capture begins with a request on a
        // connection already open.
        if (one.roundTrip >= 0)
            connection.connect(0.0, one.roundTrip);
        for (std::size_t i = 0; i < one.replyAfter.size(); ++i) {
            connection.hostSends(0.1 * (i + 1), scan::kScanRequest);
            connection.deviceSends(0.1 * (i + 1) + one.replyAfter[i], replyOf(1));
        }
        const CollectedCapture &c = read(DLT_EN10MB, connection.packets);
        ASSERT_EQ(c.sessions.size(), 1u) << one.name;
        ASSERT_EQ(c.sessions[0].exchanges.size(), one.paced.size()) << one.name;
        for (std::size_t i = 0; i < one.paced.size(); ++i) {
            const replay::ReplayExchange paced =
                capture::toReplayExchange(c.sessions[0].exchanges[i]);
            EXPECT_NEAR(static_cast<double>(paced.reply[0].after.count()), one.paced[i], 2)
                << one.name << ", reply " << i + 1;
        }
    }
}

// In twoScans(): the connect (3 packets), the first request, then the
// first reply's two segments.
constexpr std::size_t kFirstRequest = 3;
constexpr std::size_t kFirstReplySegments[] = {4, 5};

TEST_F(ForgedCaptures, SegmentsOutOfOrderAreReassembled)
{
    ForgedConnection connection = twoScans("192.0.2.1", "192.0.2.10");
    // The second segment now stands in the file before the bytes it continues, so the reader has
    // to hold it until the first one fills the gap.
    std::swap(connection.packets[kFirstReplySegments[0]],
              connection.packets[kFirstReplySegments[1]]);
    const CollectedCapture &c = read(DLT_EN10MB, connection.packets);
    ASSERT_EQ(c.sessions.size(), 1u);
    expectScans(c.sessions[0], {1, 2});
}

TEST_F(ForgedCaptures, RetransmittedSegmentsCountOnce)
{
    std::vector<ForgedPacket> packets = twoScans("192.0.2.1", "192.0.2.10").packets;
    // The first segment again after the second, and the request twice.
    const ForgedPacket segment = packets[kFirstReplySegments[0]], request = packets[kFirstRequest];
    // The later position is filled first: the segment goes in at index 6, and the request then at
    // index 4, which moves what follows by one. In the other order the segment's index would be
    // off. Both packets are copied beforehand because insert() shifts the elements.
    packets.insert(packets.begin() + kFirstReplySegments[1] + 1, segment);
    packets.insert(packets.begin() + kFirstRequest + 1, request);
    const CollectedCapture &c = read(DLT_EN10MB, packets);
    ASSERT_EQ(c.sessions.size(), 1u);
    expectScans(c.sessions[0], {1, 2});
}

TEST_F(ForgedCaptures, RefusalsClosesAndSilencesAreKept)
{
    std::vector<ForgedPacket> packets;
    ForgedConnection refused("192.0.2.1", 40000, "192.0.2.10", 10940);
    refused.refuse(0.0);
    // A request without an answer, one answered, one after which the
    // device closes without answering.
    ForgedConnection faulty("192.0.2.1", 40001, "192.0.2.10", 10940);
    // The request at 1.1 s stays unanswered, the one at 1.7 s is answered 50 ms later, and the one
    // at 1.8 s meets the device's FIN at 1.81 s, ahead of the host's at 1.82 s. That order is what
    // makes the last exchange end in Close.
    faulty.connect(1.0);
    faulty.hostSends(1.1, scan::kScanRequest);
    faulty.hostSends(1.7, scan::kScanRequest);
    faulty.deviceSends(1.75, replyOf(1));
    faulty.hostSends(1.8, scan::kScanRequest);
    faulty.deviceCloses(1.81);
    faulty.hostCloses(1.82);
    // The host gives up first: the device's FIN only answers it.
    ForgedConnection quiet("192.0.2.1", 40002, "192.0.2.10", 10940);
    quiet.connect(2.0);
    quiet.hostSends(2.1, scan::kScanRequest);
    quiet.hostCloses(2.6);
    // The connections are appended in the order of their start times, 0, 1 and 2 s, and the checks
    // below expect the sessions at the matching indexes.
    for (const ForgedConnection *c : {&refused, &faulty, &quiet})
        packets.insert(packets.end(), c->packets.begin(), c->packets.end());

    const CollectedCapture &c = read(DLT_EN10MB, packets);
    ASSERT_EQ(c.sessions.size(), 3u);
    EXPECT_TRUE(c.sessions[0].summary.refused);
    EXPECT_TRUE(c.sessions[0].exchanges.empty());

    const std::vector<capture::RecordedExchange> &exchanges = c.sessions[1].exchanges;
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_TRUE(exchanges[0].reply.empty());
    // A silence that another request follows on the same connection: the replay sends nothing and
    // must leave the connection open, or the next exchange could not take place.
    EXPECT_EQ(exchanges[0].ending, replay::ReplayEnding::StayOpen);
    EXPECT_EQ(replyBytes(exchanges[1]), replyOf(1));
    EXPECT_TRUE(exchanges[2].reply.empty());
    EXPECT_EQ(exchanges[2].ending, replay::ReplayEnding::Close);
    // The replay keeps each reply's pace after its request.
    const replay::ReplayExchange paced = capture::toReplayExchange(exchanges[1]);
    ASSERT_FALSE(paced.reply.empty());
    EXPECT_NEAR(static_cast<double>(paced.reply[0].after.count()), 50000, 2);

    ASSERT_EQ(c.sessions[2].exchanges.size(), 1u);
    EXPECT_EQ(c.sessions[2].exchanges[0].ending, replay::ReplayEnding::StayOpen);
}

TEST_F(ForgedCaptures, ANamedDeviceIsFoundWithoutTheScanRequest)
{
    ForgedConnection other("192.0.2.1", 40000, "192.0.2.10", 10940);
    other.connect(0.0);
    // Neither text is the scan request, so unless the device is named nothing marks this
    // connection as a range finder's.
    other.hostSends(0.1, "HELLO\n");
    other.deviceSends(0.2, "WORLD\n");
    other.hostCloses(0.3);
    EXPECT_TRUE(read(DLT_EN10MB, other.packets).sessions.empty()) << "not by the scan request";

    capture::DeviceChoice named;
    // With `named` set, address and port pick the connection, and what the host sent counts as the
    // request whatever its bytes are.
    named.named = true;
    named.device = {"192.0.2.10", 10940};
    const CollectedCapture &c = read(DLT_EN10MB, other.packets, named);
    ASSERT_EQ(c.sessions.size(), 1u);
    ASSERT_EQ(c.sessions[0].exchanges.size(), 1u);
    EXPECT_EQ(replyBytes(c.sessions[0].exchanges[0]), "WORLD\n");
}

TEST_F(ForgedCaptures, ACutOffFileIsReadUpToItsLastWholePacket)
{
    const ForgedConnection connection = twoScans("192.0.2.1", "192.0.2.10");
    const std::string path = dir.file("cut.pcap");
    ASSERT_TRUE(writeCapture(path, DLT_EN10MB, connection.packets));
    // Into the last reply's second segment.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 200 - 200);
    // Collecting still succeeds and reports the break in readError, so the packets before the cut
    // are not lost. At least one exchange is asked for, not exactly one, because the test leaves
    // open what becomes of the second reply, which the cut has shortened.
    const CollectedCapture c = collectCapture(path);
    ASSERT_TRUE(c.read) << c.error;
    EXPECT_FALSE(c.stats.readError.empty());
    EXPECT_LT(c.stats.packets, connection.packets.size());
    ASSERT_EQ(c.sessions.size(), 1u);
    ASSERT_GE(c.sessions[0].exchanges.size(), 1u);
    EXPECT_EQ(replyBytes(c.sessions[0].exchanges[0]), replyOf(1));
}

TEST(ReplayDelays, AreBounded)
{
    EXPECT_EQ(capture::replayDelay(5.0, 4.0).count(), 0) << "a piece before its request";
    // 1e13 s is 1e19 microseconds, above the roughly 9.2e18 that a signed 64-bit count can hold,
    // so the limit has to be applied before the value is turned into an integer.
    EXPECT_EQ(capture::replayDelay(0, 1e13), replay::kMaxReplyDelay);
    EXPECT_EQ(capture::replayDelay(0, 1e30), replay::kMaxReplyDelay);
}

// The odd and hostile captures of the field, each forged.
struct OddCapture {
    const char *name;
    // A function and not a ready list, so the large captures below are built when their test runs
    // and not when the table is set up.
    std::function<std::vector<ForgedPacket>()> packets;
    // Receives the collected result of those packets. A failed ASSERT_ inside it returns from this
    // function alone.
    std::function<void(const CollectedCapture &)> check;
};

void PrintTo(const OddCapture &c, std::ostream *out) { *out << c.name; }

const DeviceSession &only(const CollectedCapture &c)
{
    EXPECT_EQ(c.sessions.size(), 1u);
    // Stands in when there is no session at all, as EXPECT_EQ does not stop the function. It is
    // static because a reference is returned; in the other case the reference points into `c`,
    // which must outlive its use.
    static const DeviceSession none;
    return c.sessions.empty() ? none : c.sessions[0].summary;
}

// True when the first entry of this kind has exactly this count. False can therefore mean that the
// kind is absent or that it occurred another number of times.
bool hasProblem(const DeviceSession &session, const std::string &kind, std::size_t count)
{
    for (const auto &entry : session.problems)
        if (entry.first == kind)
            return entry.second.count == count;
    return false;
}

// Takes the list by value, so the caller's packets stay whole. For example, index 3 + 4 + 2 = 9
// passes the connect (0 to 2), exchange 1 with its three segments (3 to 6), request 2 (7) and the
// first segment of its reply (8), and so removes the middle segment.
std::vector<ForgedPacket> dropped(std::vector<ForgedPacket> packets, std::size_t index)
{
    packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(index));
    return packets;
}

// Of 5 exchanges, exchange `lost` is left out with its hole, named by
// `which`; the others replay whole, the one after it with its own reply.
void expectLeftOut(const CollectedCapture &c, uint32_t lost, const std::string &which)
{
    const DeviceSession &session = only(c);
    EXPECT_EQ(session.holes, 1u);
    EXPECT_EQ(session.clean, 4u) << "the replay picks up at the next whole reply";
    ASSERT_FALSE(session.problems.empty());
    EXPECT_EQ(session.problems.size(), 1u)
        << "charged to no other: " << session.problems.back().second.first;
    // rfind() limited to position 0 can match at the start alone, so this is a prefix test. A lost
    // reply is named by the time of its request, 0.200 s. A lost request left no time in the
    // capture, so the expected text has that of its reply, 0.220 s.
    EXPECT_EQ(session.problems.front().second.first.rfind(which, 0), 0u)
        << session.problems.front().second.first;
    ASSERT_EQ(c.sessions[0].exchanges.size(), 4u);
    uint32_t reply = 1;
    for (const capture::RecordedExchange &exchange : c.sessions[0].exchanges) {
        // Steps over the lost number: with `lost` at 2 the expected replies run 1, 3, 4, 5.
        reply += reply == lost;
        EXPECT_EQ(replyBytes(exchange), replyOf(reply++));
    }
}

const OddCapture kOddCaptures[] = {
    {"StartedInTheMiddleOfASession",
     [] {
         // No handshake; the device's reply comes first, then 3 exchanges.
         ForgedConnection c("192.0.2.1", 43266, "192.0.2.10", 5301);
         // The tail of a reply whose request came before the capture began. It must not be paired
         // with the first request that is seen, so 3 exchanges are expected and each is clean.
         c.deviceSends(0.0, replyOf(9).substr(1500));
         for (uint32_t n = 1; n <= 3; ++n) {
             c.hostSends(n * 0.1, scan::kScanRequest);
             c.deviceSends(n * 0.1 + 0.02, replyOf(n), 1000);
         }
         return c.packets;
     },
     [](const CollectedCapture &c) {
         ASSERT_EQ(c.sessions.size(), 1u);
         // The port here is 5301 and not the 10940 of the other captures, so the device has to be
         // recognized by the scan request it receives and not by its port number.
         EXPECT_EQ(capture::endpointText(c.sessions[0].summary.device), "192.0.2.10:5301");
         EXPECT_EQ(c.sessions[0].exchanges.size(), 3u);
         EXPECT_EQ(c.sessions[0].summary.clean, 3u);
     }},
    {"TwoRangeFinders",
     [] {
         std::vector<ForgedPacket> packets = scansOn("192.0.2.1", "192.0.2.20").packets;
         // Appended behind the first connection although its times begin at 0 again, so the file's
         // order and the clock disagree. Host address, host port and device all differ from the
         // first connection's.
         const ForgedConnection second = scansOn("192.0.2.2", "192.0.2.30", 2, 1300, 40001);
         packets.insert(packets.end(), second.packets.begin(), second.packets.end());
         return packets;
     },
     [](const CollectedCapture &c) {
         ASSERT_EQ(c.devices.size(), 2u);
         EXPECT_EQ(capture::endpointText(c.devices[0]), "192.0.2.20:10940");
         EXPECT_EQ(capture::endpointText(c.devices[1]), "192.0.2.30:10940");
     }},
    // Segments the capture lost (not the host: it acknowledged them), each
    // the 2nd of 5 exchanges' (3 packets connect; a request and its reply's segments each).
    {"AReplysMiddleSegmentLost",
     [] { return dropped(scansOn("192.0.2.1", "192.0.2.10", 5, 1000).packets, 3 + 4 + 2); },
     [](const CollectedCapture &c) { expectLeftOut(c, 2, "reply 2 (to the request at 0.200 s)"); }},
    {"AReplysLastSegmentLost",
     [] { return dropped(scansOn("192.0.2.1", "192.0.2.10", 5, 1300).packets, 3 + 3 + 2); },
     [](const CollectedCapture &c) { expectLeftOut(c, 2, "reply 2 (to the request at 0.200 s)"); }},
    {"AWholeReplyLost",
     [] { return dropped(scansOn("192.0.2.1", "192.0.2.10", 5, 3000).packets, 3 + 2 + 1); },
     [](const CollectedCapture &c) { expectLeftOut(c, 2, "reply 2 (to the request at 0.200 s)"); }},
    {"ARequestLost",
     [] { return dropped(scansOn("192.0.2.1", "192.0.2.10", 5, 3000).packets, 3 + 2); },
     [](const CollectedCapture &c) { expectLeftOut(c, 2, "request 2 at 0.220 s"); }},
    {"TheCaptureEndsInsideAReply",
     [] {
         std::vector<ForgedPacket> packets = scansOn("192.0.2.1", "192.0.2.10", 3, 1000).packets;
         // What remains of reply 3 is its first segment of 1000 bytes, the number that the problem
         // text below gives.
         packets.resize(packets.size() - 3 - 2); // the close, two of reply 3's segments
         return packets;
     },
     [](const CollectedCapture &c) {
         const DeviceSession &session = only(c);
         EXPECT_EQ(c.sessions[0].exchanges.size(), 2u);
         EXPECT_TRUE(hasProblem(session, "capture end", 1));
         EXPECT_FALSE(hasProblem(session, "invalid", 1)) << "not the range finder's doing";
         EXPECT_EQ(session.problems.front().second.first,
                   "the capture ends inside reply 3 (1000 bytes of it): left out");
     }},
    {"TheCaptureEndsBeforeAReply",
     [] {
         std::vector<ForgedPacket> packets = scansOn("192.0.2.1", "192.0.2.10", 3, 3000).packets;
         // At 3000 bytes a reply is a single packet, so the capture now ends on request 3. That is
         // put down to the end of the capture and not to the device as a reply it failed to give.
         packets.resize(packets.size() - 3 - 1); // the close, reply 3
         return packets;
     },
     [](const CollectedCapture &c) {
         const DeviceSession &session = only(c);
         EXPECT_EQ(c.sessions[0].exchanges.size(), 2u);
         EXPECT_TRUE(hasProblem(session, "capture end", 1));
         EXPECT_FALSE(hasProblem(session, "no reply", 1));
     }},
    // Connections that never end in the capture (unanswered connects, and
    // closes of one side only) are let go past a bound, while a session
    // that began before them all goes on.
    {"ManyConnectionsThatNeverEndWhileASessionGoesOn",
     [] {
         ForgedConnection session("192.0.2.1", 40000, "192.0.2.10", 10940);
         session.connect(0.0);
         std::vector<ForgedPacket> packets = session.packets;
         // Twice the bound, half of it unanswered connects and half connections closed by the host
         // alone, so either kind reaches kStaleConnections by itself. They differ from one another
         // by the host port, which stays distinct as long as 41000 + n is at most 65535.
         for (std::size_t n = 0; n < 2 * capture::kStaleConnections; ++n) {
             ForgedConnection other("192.0.2.1", static_cast<uint16_t>(41000 + n), "192.0.2.10",
                                    10940);
             if (n % 2) {
                 other.attempt(0.01);
             } else {
                 other.connect(0.01);
                 other.hostSends(0.01, scan::kScanRequest);
                 other.deviceSends(0.01, replyOf(9));
                 other.hostCloses(0.01);
                 other.packets.resize(other.packets.size() - 2); // the host's FIN alone
             }
             packets.insert(packets.end(), other.packets.begin(), other.packets.end());
         }
         for (uint32_t n = 1; n <= 2; ++n) {
             // Empties the list of forged packets but leaves the connection's sequence numbers, so
             // what is sent next continues the same TCP stream behind the packets of the other
             // connections.
             session.packets.clear();
             session.hostSends(n * 0.1, scan::kScanRequest);
             session.deviceSends(n * 0.1 + 0.02, replyOf(n));
             packets.insert(packets.end(), session.packets.begin(), session.packets.end());
         }
         session.packets.clear();
         session.hostCloses(0.5);
         packets.insert(packets.end(), session.packets.begin(), session.packets.end());
         return packets;
     },
     [](const CollectedCapture &c) {
         // Connections that were let go are still reported as sessions: the long one, which began
         // first, and the 2 * kStaleConnections others. The unanswered ones are those with an odd
         // n, which is half of the others.
         ASSERT_EQ(c.sessions.size(), 1 + 2 * capture::kStaleConnections);
         ASSERT_EQ(c.sessions[0].exchanges.size(), 2u);
         EXPECT_EQ(replyBytes(c.sessions[0].exchanges[1]), replyOf(2));
         std::size_t unanswered = 0;
         for (const CollectedSession &session : c.sessions)
             unanswered += session.summary.unanswered;
         EXPECT_EQ(unanswered, capture::kStaleConnections);
     }},
    // The session's own connect is the oldest of those that might never
    // end just as its host closes: it goes on to the device's close.
    {"ASessionClosingAsItsConnectComesDueToBeLetGo",
     [] {
         ForgedConnection session("192.0.2.1", 40000, "192.0.2.10", 10940);
         session.connect(0.0);
         session.hostSends(0.1, scan::kScanRequest);
         session.deviceSends(0.12, replyOf(1));
         std::vector<ForgedPacket> packets = session.packets;
         // Adds kStaleConnections - 1 attempts, which together with the session's own connect make
         // up the bound exactly. Comparing n + 1 avoids a subtraction from an unsigned bound.
         for (std::size_t n = 0; n + 1 < capture::kStaleConnections; ++n) {
             ForgedConnection other("192.0.2.1", static_cast<uint16_t>(41000 + n), "192.0.2.10",
                                    10940);
             other.attempt(0.2);
             packets.insert(packets.end(), other.packets.begin(), other.packets.end());
         }
         session.packets.clear();
         session.hostCloses(0.5);
         packets.insert(packets.end(), session.packets.begin(), session.packets.end());
         return packets;
     },
     [](const CollectedCapture &c) {
         // The session and its kStaleConnections - 1 attempts. If the close were split off into a
         // connection of its own, there would be one more.
         ASSERT_EQ(c.sessions.size(), capture::kStaleConnections);
         EXPECT_EQ(c.sessions[0].exchanges.size(), 1u);
     }},
    {"LateSegmentsOfAnEndedConnection",
     [] {
         std::vector<ForgedPacket> packets = scansOn("192.0.2.1", "192.0.2.10", 2, 1000).packets;
         ForgedPacket late = packets[packets.size() - 4]; // reply 2's last segment
         // Long after the close at 0.5 s. The segment repeats bytes the connection already carried
         // and comes without a new handshake, so it must neither open a session nor add an
         // exchange.
         late.time = 5.0;
         packets.push_back(late);
         return packets;
     },
     [](const CollectedCapture &c) {
         ASSERT_EQ(c.sessions.size(), 1u) << "not the start of another connection";
         EXPECT_EQ(c.sessions[0].exchanges.size(), 2u);
     }},
    {"PortReusedWithoutAClose",
     [] {
         // The host rebooted: the same port again, a new handshake, no close.
         ForgedConnection first("192.0.2.1", 40000, "192.0.2.10", 10940, 1000);
         first.connect(0.0);
         first.hostSends(0.1, scan::kScanRequest);
         first.deviceSends(0.12, replyOf(1));
         const ForgedConnection second =
             scansOn("192.0.2.1", "192.0.2.10", 3, 1300, 40000, 777777, 5.0);
         std::vector<ForgedPacket> packets = first.packets;
         packets.insert(packets.end(), second.packets.begin(), second.packets.end());
         return packets;
     },
     [](const CollectedCapture &c) {
         // Addresses and ports are the same in both, so the new handshake has to end the first
         // session. Its sequence numbers start at 777777 instead of 1000, which tells it from a
         // repeat of the first connect.
         ASSERT_EQ(c.sessions.size(), 2u);
         EXPECT_EQ(c.sessions[0].exchanges.size(), 1u);
         EXPECT_EQ(c.sessions[1].exchanges.size(), 3u);
     }},
    {"RepeatedFinsAfterADribbledReply",
     [] {
         ForgedConnection c("192.0.2.1", 40000, "192.0.2.10", 10940);
         c.connect(0.0);
         c.hostSends(0.1, scan::kScanRequest);
         // One byte for each segment turns the reply into more than 2000 pieces. Going through
         // them again for each of the 20000 FINs below would take over 40 million steps.
         c.deviceSends(0.12, replyOf(1), 1);
         for (int i = 0; i < 20000; ++i)
             c.deviceCloses(0.2);
         return c.packets;
     },
     [](const CollectedCapture &c) {
         const DeviceSession &session = only(c);
         EXPECT_EQ(session.clean, 1u);
         // The 20000 FINs add up to a single close, and the reply received before them still
         // counts as clean.
         EXPECT_TRUE(hasProblem(session, "closed", 1));
     }},
    {"OnlyTheRangeFindersDirection",
     [] {
         // Packets are removed by their sender, here the host, so the replies are left with no
         // request that asked for them.
         return withoutPacketsFrom(scansOn("192.0.2.1", "192.0.2.10", 4).packets, {192, 0, 2, 1});
     },
     [](const CollectedCapture &c) {
         const DeviceSession &session = only(c);
         EXPECT_EQ(session.missingSide, "the host's");
         EXPECT_FALSE(session.refused) << "one reason: the missing side";
         EXPECT_FALSE(session.isReplayed());
         // GoogleTest evaluates the text after << when the check has failed, so front() is reached
         // only with a problem in the list.
         EXPECT_TRUE(session.problems.empty()) << session.problems.front().second.first;
     }},
    {"OnlyTheHostsDirection",
     [] {
         return withoutPacketsFrom(scansOn("192.0.2.1", "192.0.2.10", 4).packets, {192, 0, 2, 10});
     },
     [](const CollectedCapture &c) {
         const DeviceSession &session = only(c);
         EXPECT_EQ(session.missingSide, "the range finder's");
         // The four requests are in the file, yet they must not become exchanges without a reply:
         // the answers were not recorded, which is different from a device that stayed silent.
         EXPECT_TRUE(c.sessions[0].exchanges.empty()) << "no silences to replay";
     }},
    {"AReplyFollowedByExtraBytes",
     [] {
         ForgedConnection c("192.0.2.1", 40000, "192.0.2.10", 10940);
         c.connect(0.0);
         c.hostSends(0.1, scan::kScanRequest);
         // The extra bytes leave together with the reply and before a further request, so they
         // fall into the same exchange. The reply still counts as whole, and the rest is reported
         // as a problem of its own.
         c.deviceSends(0.12, replyOf(1) + "JUNK");
         c.hostCloses(0.5);
         return c.packets;
     },
     [](const CollectedCapture &c) {
         const DeviceSession &session = only(c);
         EXPECT_EQ(session.clean, 1u) << "the answer a host reads";
         EXPECT_TRUE(hasProblem(session, "extra bytes", 1));
     }},
};

class OddCaptures : public ForgedCaptures, public ::testing::WithParamInterface<OddCapture> {};

TEST_P(OddCaptures, AreReadAsTheSessionsTheyHold)
{
    // The packets are written as Ethernet throughout, so the entries of the table vary the TCP
    // traffic and not the framing. The check gets a reference to the fixture's result, which lives
    // until the test ends.
    GetParam().check(read(DLT_EN10MB, GetParam().packets()));
}

INSTANTIATE_TEST_SUITE_P(Field, OddCaptures, ::testing::ValuesIn(kOddCaptures),
                         [](const ::testing::TestParamInfo<OddCapture> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ForgedCaptures, ANamedDeviceCountsEachKindOfMismatchOnce)
{
    ForgedConnection c("192.0.2.1", 40000, "192.0.2.10", 10940);
    c.connect(0.0);
    // 50 requests of another text, 10 ms apart and without an answer, are one kind of mismatch.
    // They must make one entry with a count of 50, so the list does not grow with the length of
    // the capture.
    for (int i = 1; i <= 50; ++i)
        c.hostSends(i * 0.01, "OTHER\n");
    c.hostCloses(1.0);
    capture::DeviceChoice named;
    named.named = true;
    named.device = {"192.0.2.10", 10940};
    // The reference points into the fixture's stored result, so it holds until the next read().
    const DeviceSession &session = only(read(DLT_EN10MB, c.packets, named));
    ASSERT_EQ(session.problems.size(), 1u);
    EXPECT_EQ(session.problems[0].second.count, 50u);
}

} // namespace
