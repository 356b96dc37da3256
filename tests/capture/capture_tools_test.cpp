// SPDX-License-Identifier: MIT
// rangefinder-sim --replay / --list and talven-host --record on what goes
// wrong: bad captures give a clear message and their exit code, never a
// crash or a hang; a capture that cannot be written ends the run with the
// file whole up to its last packet; the end of a replay loops or stops.
#include "forged_capture.h"
#include "scratch_dir.h"
#include "tool_runs.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

using testsupport::contains;
using testsupport::runTool;
using testsupport::ScratchDir;
using testsupport::Simulator;
using testsupport::ToolRun;

// Limit in milliseconds handed to runTool, runHost and finish. The tests read inTime afterwards to
// tell a program that ended by itself from one that had to be given up on, so a hang shows as a
// failed check and not as a test that never returns.
constexpr int kRunMs = 30000;

// Builds a well-formed reply that decodes to one scan. The number goes into both the timestamp and
// the distances, so the replies of one capture differ: number 2 gives timestamp 200 and distances
// of 1002. The encoded text is 2403 bytes, the length on which the segment and cut sizes below
// depend.
std::string replyOf(uint32_t n)
{
    wire::Scan scan;
    scan.timestamp = 100 * n;
    scan.distances.assign(wire::kSteps, 1000 + n);
    return wire::encodeReply(scan);
}

// Two scans, each reply in segments of 1000 bytes.
ForgedConnection twoScans()
{
    // The cases below index into this connection's packets, so its shape must stay as it is. The
    // handshake is packets 0 to 2, request 1 is 3, its reply 4 to 6 (1000, 1000 and 403 bytes),
    // request 2 is 7, its reply 8 to 10, and the close 11 to 13: 14 packets in all.
    ForgedConnection connection("192.0.2.1", 40000, "192.0.2.10", 10940);
    connection.connect(0.0);
    for (uint32_t n = 1; n <= 2; ++n) {
        connection.hostSends(n * 0.1, scan::kScanRequest);
        connection.deviceSends(n * 0.1 + 0.02, replyOf(n), 1000);
    }
    connection.hostCloses(0.5);
    return connection;
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// program is started on it. Binary mode and the string's own length keep zero bytes and line ends
// as they are, which a pcap taken from a program's output needs.
void writeText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A range finder's session and another stream, the other's packets first.
std::vector<ForgedPacket> withAnotherStream(const std::vector<ForgedPacket> &session)
{
    ForgedConnection other("192.0.2.1", 40005, "192.0.2.80", 80);
    other.connect(0.0);
    other.hostSends(0.01, "GET / HTTP/1.0\r\n\r\n");
    other.deviceSends(0.02, "HTTP/1.0 200 OK\r\n\r\n");
    other.hostCloses(0.03);
    // The other stream leads, so a reader that simply took the first stream would take the wrong
    // one. With an empty session the result is that stream alone, a readable capture without a
    // range finder in it.
    std::vector<ForgedPacket> packets = other.packets;
    packets.insert(packets.end(), session.begin(), session.end());
    return packets;
}

// One damaged or unsuitable capture and what the programs must make of it. The capture is made by
// a function and not kept as data, so each test writes its own copy into its own scratch folder.
struct BadCapture {
    const char *name;
    std::function<void(const std::string &path)> make;
    int listCode;        // rangefinder-sim --list
    const char *message; // in what each program says
    // Refused captures: the exit codes of rangefinder-sim --replay and of
    // talven-host --sim-replay, which gives the same reasons codes of its own.
    int replayCode = 0, hostCode = 0;
    // The defaults serve the captures that can be replayed: they are only listed, so the two
    // replay codes are not read for them. An empty notSaid switches its check off.
    const char *notSaid = ""; // a second reason that must not be given
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failure would
// show the bytes of the struct, since a struct with a std::function has no printed form of its
// own.
void PrintTo(const BadCapture &c, std::ostream *out) { *out << c.name; }

// Refused: nothing to replay in them.
const BadCapture kRefusedCaptures[] = {
    {"NotACapture",
     [](const std::string &p) { writeText(p, "MD0000076001101\nnot a capture at all\n"); }, 3,
     "not a capture", 3, 9},
    {"Empty", [](const std::string &p) { writeText(p, ""); }, 3, "not a capture", 3, 9},
    {"HeaderCut",
     [](const std::string &p) {
         writeCapture(p, DLT_EN10MB, twoScans().packets);
         // A pcap file header is 24 bytes, so 12 leave half of it: the magic number is there, but
         // the link type at its end is not.
         std::filesystem::resize_file(p, 12);
     },
     3, "not a capture", 3, 9},
    {"GzippedText",
     [](const std::string &p) {
         // The text is compressed before it gets the capture's name, so the programs must look
         // inside the gzip layer and still say that what they find there is no capture.
         writeText(p + ".text", "not a capture, compressed\n");
         gzipFile(p + ".text", p);
     },
     3, "not a capture", 3, 9},
    {"LinkTypeNotRead", [](const std::string &p) { writeCapture(p, DLT_PPP, twoScans().packets); },
     3, "link type PPP (9) is not read", 3, 9},
    {"DamagedFirstRecord",
     [](const std::string &p) {
         writeCapture(p, DLT_EN10MB, twoScans().packets);
         // The first record's captured length: 2 GB.
         std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
         // The 24 bytes of the file header and the 8 of the record's time stamp come before its
         // captured length. The four bytes, least significant first, make 0x80000000. The length
         // argument of write is needed because the text begins with zero bytes.
         file.seekp(24 + 8);
         file.write("\x00\x00\x00\x80", 4);
     },
     3, "its first packet cannot be read", 3, 9},
    {"NoRangeFinderStream",
     [](const std::string &p) { writeCapture(p, DLT_EN10MB, withAnotherStream({})); }, 4,
     "no range finder stream", 4, 10},
    {"OnlyRefusedConnects",
     [](const std::string &p) {
         // Nothing but refused connects tells which end is the device by what was sent, so the
         // listing fails too, with code 4, and asks for the address. The test of refused connects
         // recorded by the host gives that address and gets code 0 for the same kind of capture.
         ForgedConnection refused("192.0.2.1", 40000, "192.0.2.10", 10940);
         refused.refuse(0.0);
         refused.refuse(0.5);
         writeCapture(p, DLT_EN10MB, refused.packets);
     },
     4,
     "name it with --replay-device ADDRESS:PORT (talven-host: --sim-replay-device), such as "
     "192.0.2.10:10940",
     4, 10},
    {"EveryReplyCutBySnapLength",
     [](const std::string &p) { writeCapture(p, DLT_EN10MB, twoScans().packets, 100); }, 0,
     "cut to the capture's snap length of 100 bytes", 4, 10},
    {"OnlyTheRangeFindersSide",
     [](const std::string &p) {
         // Taking out the host's address leaves only the device's packets. The listing still
         // succeeds, as the stream is recognised, but there is no request to replay an answer to.
         // A one-sided stream must not be mistaken for a refused connect, hence the word that may
         // not appear.
         writeCapture(p, DLT_EN10MB, withoutPacketsFrom(twoScans().packets, {192, 0, 2, 1}));
     },
     0, "stream 1 holds no packet of the host's side: one direction is missing", 4, 10, "refused"},
};

// Replayed up to where they end, which the listing says.
const BadCapture kDamagedCaptures[] = {
    {"CutOffInAPacket",
     [](const std::string &p) {
         writeCapture(p, DLT_EN10MB, twoScans().packets);
         // The last 300 bytes cover the three closing packets and the end of the last data packet.
         // That packet held 403 bytes of reply 2, so with it incomplete only the two full segments
         // remain: the 2000 bytes the message names.
         std::filesystem::resize_file(p, std::filesystem::file_size(p) - 300);
     },
     0, "the capture ends inside reply 2 (2000 bytes of it): left out"},
    {"SegmentLost",
     [](const std::string &p) {
         std::vector<ForgedPacket> packets = twoScans().packets;
         // Index 9: three handshake packets, the four of the first exchange, then the second
         // request and the first segment of its reply. The packets around the gap stay, so the
         // sequence numbers show that 1000 bytes are missing between them.
         packets.erase(packets.begin() + 3 + 4 + 2); // the middle of the second reply
         writeCapture(p, DLT_EN10MB, packets);
     },
     0, "reply 2 (to the request at 0.200 s): the capture lost 1000 bytes of it"},
    {"OutOfOrderAndRetransmitted",
     [](const std::string &p) {
         std::vector<ForgedPacket> packets = twoScans().packets;
         // The first reply now arrives as its segments 3, 2, 1. Segment 2 is then put in once more
         // at index 7, after the whole reply and before request 2. Both replies must decode, so
         // the bytes have to be ordered by sequence number and the repeat dropped.
         std::swap(packets[4], packets[6]); // the first reply's segments 1 and 3
         const ForgedPacket again = packets[5];
         packets.insert(packets.begin() + 7, again);
         writeCapture(p, DLT_EN10MB, packets);
     },
     0, "2 scan requests, 2 replies from 0.120 s to 0.220 s, 2 decode cleanly"},
    {"TimeGoesBackwards",
     [](const std::string &p) {
         std::vector<ForgedPacket> packets = twoScans().packets;
         // Only the last packet is moved. The one before it is at 0.5 s, so there is a single step
         // back of ten seconds, at packet 14 when counting from 1.
         packets.back().time = -9.5;
         writeCapture(p, DLT_EN10MB, packets);
     },
     0, "time goes backwards once, the first at packet 14 (from 0.500 s to -9.500 s)"},
    {"PcapngOfTwoLinkTypesGzipped",
     [](const std::string &p) {
         FileLayout layout;
         // The position in this list is the interface number packets refer to: 0 is PPP, 1 is the
         // Linux cooked type. The 14 session packets are moved to interface 1 and one PPP packet
         // is put before them, which makes the 1 of 15 in the message. The session itself must
         // still be found.
         layout.interfaces = {DLT_PPP, DLT_LINUX_SLL2};
         std::vector<ForgedPacket> packets = twoScans().packets;
         for (ForgedPacket &packet : packets)
             packet.interface = 1;
         packets.insert(packets.begin(), ForgedPacket{0.0, {0xFF, 0x03}, 0});
         writePcapng(p + ".plain", packets, layout);
         gzipFile(p + ".plain", p);
     },
     0, "1 of 15 packets are on an interface of link type PPP (9), which is not read"},
};

// Two suites over the same parameter type: this one lists every capture of both tables, the next
// one tries to replay just the refused ones.
class BadCaptures : public ::testing::TestWithParam<BadCapture> {};
class RefusedCaptures : public ::testing::TestWithParam<BadCapture> {};

// The message is looked for in both outputs together, because a refusal is an error while the
// flaws of a capture that can be replayed are part of the listing.
TEST_P(BadCaptures, ListingSaysWhatIsWrongWithItsExitCode)
{
    ScratchDir dir;
    const std::string path = dir.file("capture.pcap");
    GetParam().make(path);
    const ToolRun list = runTool(RANGEFINDER_SIM_EXE, {"--replay", path, "--list"}, kRunMs);
    ASSERT_TRUE(list.inTime) << "it hangs";
    EXPECT_EQ(list.exitCode, GetParam().listCode) << list.out << list.err;
    EXPECT_TRUE(contains(list.out + list.err, GetParam().message)) << list.out << list.err;
    if (*GetParam().notSaid) {
        EXPECT_FALSE(contains(list.out + list.err, GetParam().notSaid)) << list.out << list.err;
    }
}

// The two programs number their exit codes differently but must give the same reason. Port 0 lets
// the system choose a free port, so test runs side by side do not collide.
TEST_P(RefusedCaptures, AreNotReplayedByEitherProgramForTheSameReason)
{
    ScratchDir dir;
    const std::string path = dir.file("capture.pcap");
    GetParam().make(path);
    const ToolRun replay = runTool(RANGEFINDER_SIM_EXE, {"--port", "0", "--replay", path}, kRunMs);
    ASSERT_TRUE(replay.inTime) << "it serves what it cannot replay";
    EXPECT_EQ(replay.exitCode, GetParam().replayCode) << replay.err;
    EXPECT_TRUE(contains(replay.err, GetParam().message)) << replay.err;
    // The simulator must refuse before it announces its address: whoever waits for that line would
    // otherwise connect to a device with nothing to serve.
    EXPECT_FALSE(contains(replay.out, "listening on"));
    const ToolRun host = testsupport::runHost({"--sim-replay", path}, kRunMs);
    EXPECT_EQ(host.exitCode, GetParam().hostCode) << host.err;
    EXPECT_TRUE(contains(host.err, GetParam().message)) << host.err;
    // The code in the JSON summary must agree with the one the process really ended with, even
    // when the run never began.
    EXPECT_EQ(host.summary["exit_code"].toInt(), GetParam().hostCode);
}

// GoogleTest builds test names from this, so the names in the tables must be unique within a table
// and hold only letters and digits.
std::string nameOf(const ::testing::TestParamInfo<BadCapture> &info) { return info.param.name; }

// The refused table is used twice, here for the listing and below for the replay, so a new row in
// it needs all three exit codes. A row in the damaged table needs the listing's code alone.
INSTANTIATE_TEST_SUITE_P(Refused, BadCaptures, ::testing::ValuesIn(kRefusedCaptures), nameOf);
INSTANTIATE_TEST_SUITE_P(Damaged, BadCaptures, ::testing::ValuesIn(kDamagedCaptures), nameOf);
INSTANTIATE_TEST_SUITE_P(Inputs, RefusedCaptures, ::testing::ValuesIn(kRefusedCaptures), nameOf);

// Three connections to one device, each ending differently: refused, unanswered, and a session
// whose three replies are good, an error status, and cut short. Unlike a capture of refusals
// alone, this one lists with code 0 without a device being named, because the session shows which
// end is the range finder.
TEST(CaptureListing, NamesEveryReplyThatDoesNotDecode)
{
    ScratchDir dir;
    ForgedConnection refused("192.0.2.1", 40000, "192.0.2.10", 10940);
    refused.refuse(0.0);
    ForgedConnection unanswered("192.0.2.1", 40002, "192.0.2.10", 10940);
    unanswered.attempt(0.5);
    ForgedConnection session("192.0.2.1", 40001, "192.0.2.10", 10940);
    session.connect(1.0);
    session.hostSends(1.1, scan::kScanRequest);
    session.deviceSends(1.12, replyOf(1));
    session.hostSends(1.2, scan::kScanRequest);
    session.deviceSends(1.22, wire::encodeStatusReply(scan::kScanRequest, "50"));
    session.hostSends(1.3, scan::kScanRequest);
    // The first 700 of 2403 bytes, followed by the device's close. Without the close the reply
    // might only be unfinished; with it, its length is final and can be reported as wrong.
    session.deviceSends(1.32, replyOf(3).substr(0, 700));
    session.deviceCloses(1.33);
    session.hostCloses(1.34);
    std::vector<ForgedPacket> packets = refused.packets;
    // The connections are joined in order of time, and the stream numbers expected below follow
    // the order of first packets, not the port numbers: port 40002 is stream 2 and port 40001 is
    // stream 3.
    for (const ForgedConnection *c : {&unanswered, &session})
        packets.insert(packets.end(), c->packets.begin(), c->packets.end());
    ASSERT_TRUE(writeCapture(dir.file("field.pcap"), DLT_LINUX_SLL2, packets));

    const ToolRun list =
        runTool(RANGEFINDER_SIM_EXE, {"--replay", dir.file("field.pcap"), "--list"}, kRunMs);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const char *line :
         {"3 TCP streams, 3 of them the range finder's",
          "stream 1: 192.0.2.1:40000 -> 192.0.2.10:10940 (range finder), 0.000 s to 0.000 s: "
          "refused",
          "stream 2: 192.0.2.1:40002 -> 192.0.2.10:10940 (range finder), 0.500 s to 0.500 s: the "
          "connect got "
          "no answer",
          "stream 3: 192.0.2.1:40001 -> 192.0.2.10:10940 (range finder), 1.000 s to 1.340 s: 3 "
          "scan requests, "
          "3 replies from 1.120 s to 1.320 s, 1 decode cleanly",
          "  reply 2 at 1.220 s: device error status \"50\" in the acknowledgement",
          "  reply 3 at 1.320 s: invalid reply: reply is 700 bytes, expected 2403",
          "  closed by the range finder after request 3"})
        EXPECT_TRUE(contains(list.out, line)) << "missing: " << line << "\nin:\n" << list.out;
}

// A capture begun in the middle of a session: the device's data first, no
// handshake, then three whole exchanges.
std::vector<ForgedPacket> midSession(const std::string &device, uint16_t hostPort)
{
    ForgedConnection c("127.0.0.1", hostPort, device, 4001);
    // The last 403 bytes of a reply whose request came before the capture began. They belong to no
    // exchange here and must be passed over, so that the first request is paired with reply 1 and
    // not with this rest.
    c.deviceSends(0.0, replyOf(9).substr(2000));
    for (uint32_t n = 1; n <= 3; ++n) {
        c.hostSends(n * 0.01, scan::kScanRequest);
        c.deviceSends(n * 0.01 + 0.002, replyOf(n), 1000);
    }
    return c.packets;
}

// All three whole exchanges must be served although no handshake says which end connected. Asking
// for exactly three scans means that one exchange lost to the leading fragment would make the run
// fail.
TEST(CaptureReplay, OfACaptureBegunMidSessionGivesItsScans)
{
    ScratchDir dir;
    ASSERT_TRUE(writeCapture(dir.file("mid.pcap"), DLT_EN10MB, midSession("127.0.0.2", 43266)));
    const ToolRun host = testsupport::runHost(
        {"--sim-replay", dir.file("mid.pcap"), "--scans", "3", "--timeout", "2000"}, kRunMs);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.summary["scans_done"].toInt(), 3);
}

TEST(CaptureReplay, OfTwoRangeFindersNeedsOneNamed)
{
    ScratchDir dir;
    std::vector<ForgedPacket> packets = midSession("127.0.0.2", 40000);
    const std::vector<ForgedPacket> other = midSession("127.0.0.3", 40001);
    packets.insert(packets.end(), other.begin(), other.end());
    const std::string path = dir.file("two.pcap");
    ASSERT_TRUE(writeCapture(path, DLT_EN10MB, packets));
    // Both programs have run by the time the first check is made, as the list is built before the
    // loop. They share code 2 here, that of bad usage, since the user can settle it by naming a
    // device.
    for (const ToolRun &refused :
         {runTool(RANGEFINDER_SIM_EXE, {"--port", "0", "--replay", path}, kRunMs),
          testsupport::runHost({"--sim-replay", path}, kRunMs)}) {
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_TRUE(contains(refused.err, "holds 2 range finders: 127.0.0.2:4001")) << refused.err;
        EXPECT_TRUE(contains(refused.err, "127.0.0.3:4001")) << refused.err;
    }
    const ToolRun named = testsupport::runHost(
        {"--sim-replay", path, "--sim-replay-device", "127.0.0.3:4001", "--scans", "3"}, kRunMs);
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.summary["scans_done"].toInt(), 3);
}

// Five scans are asked of three exchanges, so the fourth request fails. With two retries that
// makes two failures in a row, and each line must give the capture's end as the reason, or the
// user would look for a fault in the device.
TEST(CaptureReplay, PastItsEndSaysTheCaptureEndedOnEveryFailure)
{
    ScratchDir dir;
    ASSERT_TRUE(writeCapture(dir.file("mid.pcap"), DLT_EN10MB, midSession("127.0.0.2", 43266)));
    const ToolRun host = testsupport::runHost(
        {"--sim-replay", dir.file("mid.pcap"), "--scans", "5", "--retries", "2"}, kRunMs);
    EXPECT_EQ(host.exitCode, 4) << host.err;
    std::istringstream lines(host.err);
    int failures = 0;
    for (std::string line; std::getline(lines, line);)
        if (contains(line, "failures in a row")) {
            ++failures;
            EXPECT_TRUE(contains(line, "(the replayed capture had ended, after its 3 exchanges)"))
                << line;
        }
    EXPECT_EQ(failures, 2) << "the first failure's line and the giving up: " << host.err;
    // A fixed count was not reached, so the run failed with code 4. The flag is for runs without a
    // count, where the capture's end is the regular end.
    EXPECT_FALSE(host.summary["ended_with_capture"].toBool());
}

// Without a count of scans the capture's end is the run's: the exit code
// is what the run earned until then, its failures those recorded.
TEST(CaptureReplay, WithoutACountOfScansEndsWithTheCapture)
{
    ScratchDir dir;
    const std::string path = dir.file("garbled.pcap");
    // Every third reply is garbled, and a failed scan is asked for again. Six good scans therefore
    // take eight requests: the third and sixth fail, which gives the two failures checked below
    // and then expected once more from the replay.
    const ToolRun recorded =
        testsupport::runHost({"--scans", "6", "--sim-scan-period", "0", "--sim-fault", "garble",
                              "--sim-fault-every", "3", "--record", path},
                             kRunMs);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    ASSERT_EQ(recorded.summary["scans_failed"].toInt(), 2);
    // A count of 0 means no limit. The end of the capture must then not count as a third failure,
    // nor lead to giving up.
    const ToolRun host = testsupport::runHost({"--sim-replay", path, "--scans", "0"}, kRunMs);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.summary["scans_done"].toInt(), 6);
    EXPECT_EQ(host.summary["scans_failed"].toInt(), 2) << "the recorded ones alone";
    EXPECT_TRUE(host.summary["ended_with_capture"].toBool());
    EXPECT_FALSE(contains(host.err, "giving up")) << host.err;
}

// A capture of three scans from the built-in simulator.
std::string recordThreeScans(const ScratchDir &dir)
{
    std::string path = dir.file("three.pcap");
    const ToolRun host =
        testsupport::runHost({"--scans", "3", "--sim-scan-period", "0", "--record", path}, kRunMs);
    // A soft check, since the ASSERT macros return without a value and cannot be used in a
    // function that returns one. A failed recording is still reported, and the path goes back to
    // the caller either way.
    EXPECT_EQ(host.exitCode, 0) << host.err;
    return path;
}

TEST(ReplayEnd, LoopStartsTheCaptureAgain)
{
    ScratchDir dir;
    Simulator replay({"--bind", "127.0.0.1", "--port", "0", "--replay", recordThreeScans(dir),
                      "--replay-end", "loop", "--replay-pacing", "unpaced"});
    // An empty device means that the simulator never announced an address. The test stops here, as
    // the host would have nothing to connect to; the greeting shows what was said instead.
    ASSERT_FALSE(replay.device().empty()) << replay.greeting();
    // Seven scans from three exchanges go through the capture twice and then take one more, so the
    // step from the end to the start is made two times. No scan may fail at either of them.
    const ToolRun host =
        testsupport::runHost({"--device", replay.device(), "--scans", "7"}, kRunMs);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.summary["scans_done"].toInt(), 7);
    EXPECT_EQ(host.summary["scans_failed"].toInt(), 0);
}

TEST(ReplayEnd, StopClosesEveryConnectionAfterTheLastReply)
{
    ScratchDir dir;
    // No --replay-end is given, so this also fixes stopping as the default. The host gets its
    // three scans, then fails until its retries are used up and ends with code 4.
    Simulator replay({"--bind", "127.0.0.1", "--port", "0", "--replay", recordThreeScans(dir)});
    ASSERT_FALSE(replay.device().empty()) << replay.greeting();
    const ToolRun host = testsupport::runHost(
        {"--device", replay.device(), "--scans", "7", "--retries", "2"}, kRunMs);
    EXPECT_EQ(host.exitCode, 4) << host.err;
    EXPECT_EQ(host.summary["scans_done"].toInt(), 3);
    EXPECT_TRUE(contains(replay.stop().err, "the capture is used up after its 3 exchanges"));
}

// One connection of more exchanges than the replay's 8 MiB window holds.
std::string longSession(const ScratchDir &dir)
{
    // 4000 replies of 2403 bytes are 9,612,000 bytes, while 8 MiB are 8,388,608. A smaller count
    // could fit the window whole, and the test would no longer reach the case where only part of
    // the capture is held.
    constexpr uint32_t kExchanges = 4000; // 9.6 MB of replies
    ForgedConnection c("127.0.0.1", 43266, "127.0.0.2", 4001);
    c.connect(0.0);
    for (uint32_t n = 1; n <= kExchanges; ++n) {
        c.hostSends(n * 0.001, scan::kScanRequest);
        // A segment size of 65000 is above the reply's length, so each reply is one packet and the
        // capture has two packets per exchange.
        c.deviceSends(n * 0.001 + 0.0005, replyOf(n), 65000);
    }
    std::string path = dir.file("long.pcap");
    EXPECT_TRUE(writeCapture(path, DLT_RAW, c.packets));
    return path;
}

// A first host takes a few exchanges and leaves: in loop mode the next is
// served all the same; in stop mode it finds the capture used up, after
// what the first took.
TEST(ReplayEnd, AfterAHostLeftEarly)
{
    // Both modes replay one file, since making it is the slow part. Each mode gets a simulator of
    // its own, because in stop mode the first host's leaving uses the replay up for good.
    ScratchDir dir;
    const std::string capture = longSession(dir);
    for (const char *end : {"loop", "stop"}) {
        Simulator replay({"--bind", "127.0.0.1", "--port", "0", "--replay", capture, "--replay-end",
                          end, "--replay-pacing", "unpaced"});
        ASSERT_FALSE(replay.device().empty()) << replay.greeting();
        const ToolRun first =
            testsupport::runHost({"--device", replay.device(), "--scans", "10"}, kRunMs);
        EXPECT_EQ(first.exitCode, 0) << first.err;
        const ToolRun second = testsupport::runHost(
            {"--device", replay.device(), "--scans", "10", "--retries", "1"}, kRunMs);
        const bool loop = std::string(end) == "loop";
        EXPECT_EQ(second.exitCode, loop ? 0 : 4) << end << ": " << second.err;
        EXPECT_EQ(second.summary["scans_done"].toInt(), loop ? 10 : 0) << end;
        const std::string said = replay.stop().err;
        // The message must be there in stop mode and must be absent in loop mode; comparing with
        // !loop checks both. It counts the 10 exchanges the first host took, not the 4000 in the
        // file.
        EXPECT_EQ(contains(said, "the capture is used up after 10 of its 4000 exchanges"), !loop)
            << end << ": " << said;
    }
}

TEST(Recording, AFileThatCannotBeOpenedIsBadUsage)
{
    // Two ways to fail before the first scan. The folder does not exist, so the open fails;
    // /dev/full can be opened on Linux, but every write to it fails as on a full disk. The second
    // is noticed at the start only if the file header is written out at once, which is why both
    // give code 2 and not the code of a failure during the run.
    for (const char *path : {"/nonexistent-folder/session.pcap", "/dev/full"}) {
        const ToolRun host = testsupport::runHost({"--scans", "1", "--record", path}, kRunMs);
        EXPECT_EQ(host.exitCode, 2) << path;
        EXPECT_TRUE(contains(host.err, "cannot write")) << host.err;
        EXPECT_TRUE(contains(host.err, path)) << host.err;
    }
}

// Standard output belongs to the capture here: one line of summary in it would damage the pcap.
// The summary is therefore looked for as text in the error output, and the collected output is
// read back as a file to show that it is a whole capture of one stream.
TEST(Recording, ToStandardOutputLeavesTheSummaryOnStandardError)
{
    ScratchDir dir;
    const ToolRun host =
        testsupport::runHost({"--scans", "2", "--sim-scan-period", "0", "--record", "-"}, kRunMs);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    EXPECT_TRUE(contains(host.err, "\"scans_done\": 2")) << host.err;
    writeText(dir.file("piped.pcap"), host.out);
    const CollectedCapture piped = collectCapture(dir.file("piped.pcap"));
    ASSERT_TRUE(piped.read) << piped.error;
    ASSERT_EQ(piped.stats.streams, 1u);
    EXPECT_TRUE(piped.stats.readError.empty()) << piped.stats.readError;
}

// However the run ends, the capture holds every exchange the host finished,
// as whole packets.
struct RunEnd {
    const char *name;
    int signal; // sent once the run is under way; 0: none
    std::vector<std::string> arguments;
    int exitCode;
};

void PrintTo(const RunEnd &end, std::ostream *out) { *out << end.name; }

class RunEnds : public ::testing::TestWithParam<RunEnd> {};

TEST_P(RunEnds, LeaveACaptureOfWholePackets)
{
    const RunEnd &end = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("session.pcap");
    // The arguments are spelled out and the process started by hand because the test must reach it
    // while it runs, to send the signal; runHost returns only after the end. The scan period of 5
    // slows the simulator, and each case's own arguments come last.
    std::vector<std::string> arguments{
        "--library", TALVEN_LIBRARY_FILE, "--json", "--quiet",  "--plot",
        "",          "--sim-scan-period", "5",      "--record", path};
    arguments.insert(arguments.end(), end.arguments.begin(), end.arguments.end());
    testsupport::ChildProcess host;
    ASSERT_TRUE(host.start(TALVEN_HOST_EXE, arguments));
    if (end.signal) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The file may not exist yet when it is first asked for. The overload with an error code
        // does not throw then but returns the largest possible number, so failure is turned into
        // 0; otherwise the wait would end at once and the signal would come before anything was
        // recorded.
        const auto written = [&] {
            std::error_code missing;
            const auto size = std::filesystem::file_size(path, missing);
            return missing ? 0 : size;
        };
        // 20000 bytes are about eight replies of 2403 bytes, so the signal falls in the middle of
        // the recording. The loop also ends if the host has ended early or after 10 s; the exit
        // code checked below then shows what happened.
        while (written() < 20000 && host.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        host.signal(end.signal);
    }
    // finish must come before the file is read: only after the process has ended is its last
    // packet sure to be written.
    const ToolRun run = testsupport::finish(host, kRunMs);
    ASSERT_TRUE(run.inTime);
    EXPECT_EQ(run.exitCode, end.exitCode) << run.err;

    const CollectedCapture recorded = collectCapture(path);
    ASSERT_TRUE(recorded.read) << recorded.error;
    EXPECT_TRUE(recorded.stats.readError.empty()) << recorded.stats.readError;
    // The replies are put together from their pieces and decoded, and the good ones counted. The
    // number must equal what the host says it finished: fewer would mean an exchange lost at the
    // end, more an exchange recorded that the host never counted.
    int scans = 0;
    for (const CollectedSession &session : recorded.sessions)
        for (const capture::RecordedExchange &exchange : session.exchanges) {
            std::string reply;
            for (const capture::RecordedPiece &piece : exchange.reply)
                reply += piece.bytes;
            scans += wire::decodeReply(reply).status == wire::DecodeStatus::Ok;
        }
    EXPECT_EQ(scans, run.summary["scans_done"].toInt()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RunEnds,
    ::testing::Values(
        RunEnd{"CtrlC", SIGINT, {"--scans", "0"}, 130},
        RunEnd{"Sigterm", SIGTERM, {"--scans", "0"}, 143},
        RunEnd{"GivingUp", 0, {"--sim-fault", "stall", "--timeout", "100", "--retries", "2"}, 5}),
    [](const ::testing::TestParamInfo<RunEnd> &info) { return std::string(info.param.name); });

// How a FIFO feeds a capture to the program reading it: the header of a
// pcap, then its packets over and over (old data again after the first
// round), SIGINT going in once they went in four times; or the pcap once,
// then nothing, SIGINT going in while the reader waits for more.
enum class Feed { Endless, Stalled };

// Feeds until `reader` has ended or 20 s have passed.
void feed(Feed how, const std::string &fifo, const std::string &pcap,
          testsupport::ChildProcess &reader)
{
    // Read and write: the open never waits, and writes never raise SIGPIPE.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A failed ASSERT leaves only this function, and the caller still goes on to finish the child.
    // The descriptor stays open throughout the loop, so the FIFO keeps a writer and the reader
    // sees no end of file while nothing is sent. That is what makes Stalled a wait and not a short
    // capture.
    ASSERT_GE(fd, 0);
    // Size of the pcap file header. It may go in only once: in later rounds it would be read as
    // the header of a packet record and the capture would look damaged.
    const std::size_t kHeader = 24;
    std::string pending = pcap;
    std::size_t fed = 0;
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reader.running() && std::chrono::steady_clock::now() < deadline) {
        if (pending.empty() && how == Feed::Endless)
            pending = pcap.substr(kHeader);
        // The FIFO holds 64 KiB by default on Linux, and fed counts bytes it has accepted. After
        // more than four times the capture's size the reader must have taken in most of them, so
        // it is known to be reading. For Stalled, the moment is when the last byte has gone in.
        if (!signalled && (how == Feed::Endless ? fed > 4 * pcap.size() : pending.empty())) {
            if (how == Feed::Stalled)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            reader.signal(SIGINT);
            signalled = true;
        }
        // The descriptor does not block, so a full FIFO gives -1 and the same bytes are tried
        // again after 1 ms. A write may also take only part of pending; just that part is removed.
        // In the Endless case feeding goes on after the signal, so the reader cannot end for lack
        // of data.
        const ssize_t n = pending.empty() ? 0 : ::write(fd, pending.data(), pending.size());
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pending.erase(0, static_cast<std::size_t>(n));
        fed += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A reader that refused the capture or crashed would also end the loop. This check keeps such
    // an end from passing as an answer to Ctrl-C.
    EXPECT_TRUE(signalled) << "the reader ended before it was signalled: " << reader.err();
}

// Ctrl-C while a program reads a capture ends the reading at once, with
// that program's ending for Ctrl-C: while it reads, and while it waits for
// data (a FIFO, a network file).
TEST(CaptureReading, CtrlCEndsItAtOnce)
{
    ScratchDir dir;
    ForgedConnection connection("192.0.2.1", 40000, "192.0.2.10", 10940);
    connection.connect(0.0);
    // Thousands of one-byte packets give the reader many records to go through. Their 16-byte
    // record headers alone come to 65536 bytes, so with the rest of each packet the capture is
    // more than a FIFO of default size can hold, and it cannot all go in unread.
    for (int n = 0; n < 4096; ++n)
        connection.hostSends(0.001 * n, "x");
    ASSERT_TRUE(writeCapture(dir.file("packets.pcap"), DLT_EN10MB, connection.packets));
    const std::string pcap = testsupport::fileText(dir.file("packets.pcap"));
    const std::string fifo = dir.file("endless.pcap");
    // The two programs end differently on the same signal: for the simulator Ctrl-C is the normal
    // way to stop, code 0, while the host reports an interrupted run with 130.
    struct Reader {
        const char *program;
        std::vector<std::string> arguments;
        int exitCode;
    };
    for (Feed how : {Feed::Endless, Feed::Stalled})
        for (const Reader &reader :
             {Reader{RANGEFINDER_SIM_EXE, {"--port", "0", "--replay", fifo}, 0},
              Reader{
                  TALVEN_HOST_EXE,
                  {"--library", TALVEN_LIBRARY_FILE, "--json", "--plot", "", "--sim-replay", fifo},
                  130}}) {
            // Each of the four runs gets a new FIFO under the same name. It is removed at the end
            // of the round, since mkfifo fails on a name that exists, and bytes left from one
            // reader cannot reach the next.
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            testsupport::ChildProcess child;
            ASSERT_TRUE(child.start(reader.program, reader.arguments));
            feed(how, fifo, pcap, child);
            const ToolRun run = testsupport::finish(child, kRunMs);
            const std::string which =
                std::string(reader.program) + (how == Feed::Endless ? ", endless" : ", stalled");
            ASSERT_TRUE(run.inTime) << which;
            EXPECT_EQ(run.exitCode, reader.exitCode) << which << ": " << run.err;
            EXPECT_TRUE(contains(run.err, "interrupted while reading " + fifo))
                << which << ": " << run.err;
            ::unlink(fifo.c_str());
        }
}

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int closedPort()
{
    // Binding with port 0 makes the system pick a free port, which getsockname then reads back.
    // The socket never listens, so once it is closed a connect to that port is refused at once. If
    // a call fails, the result is 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

TEST(Recording, RefusedConnectsAreRecordedAsRefusals)
{
    ScratchDir dir;
    const std::string device = "127.0.0.1:" + std::to_string(closedPort());
    const ToolRun host = testsupport::runHost({"--device", device, "--retries", "2", "--timeout",
                                               "2000", "--record", dir.file("refused.pcap")},
                                              kRunMs);
    ASSERT_EQ(host.exitCode, 4) << host.err;
    EXPECT_FALSE(contains(host.err, "QNativeSocketEngine")) << "Qt's warning: " << host.err;
    // A capture of refusals alone does not show which end is the device, so it is named here;
    // without that the listing would end with code 4. Two retries mean two connects, hence two
    // streams, each listed as refused.
    const ToolRun list = runTool(
        RANGEFINDER_SIM_EXE,
        {"--replay", dir.file("refused.pcap"), "--list", "--replay-device", device}, kRunMs);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(testsupport::occurrences(list.out, "-> " + device + " (range finder), "), 2)
        << list.out;
    EXPECT_EQ(testsupport::occurrences(list.out, "refused by the range finder"), 2) << list.out;
    // Not from made-up ports.
    EXPECT_FALSE(contains(list.out, "127.0.0.1:49153 ->")) << list.out;
}

TEST(Recording, HoldsOnlyWhatTheHostSaw)
{
    ScratchDir dir;
    const ToolRun host = testsupport::runHost(
        {"--scans", "2", "--sim-scan-period", "0", "--record", dir.file("two.pcap")}, kRunMs);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const CollectedCapture recorded = collectCapture(dir.file("two.pcap"));
    // The handshake, two requests and replies, the host's close: no close
    // of the device's that the host never read.
    EXPECT_EQ(recorded.stats.packets, 8u);
}

TEST(Recording, AnIpv6SessionKeepsItsEndpoints)
{
    ScratchDir dir;
    Simulator simulator({"--bind", "::1", "--port", "0", "--scan-period", "0"});
    // A machine without IPv6 cannot bind ::1, which says nothing about recording, so the test is
    // skipped. The address compared below is the one the simulator printed, so its port and way of
    // writing are taken over unchanged.
    if (simulator.device().empty())
        GTEST_SKIP() << "no IPv6 loopback here: " << simulator.greeting();
    const ToolRun host = testsupport::runHost(
        {"--device", simulator.device(), "--scans", "2", "--record", dir.file("v6.pcap")}, kRunMs);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const ToolRun list =
        runTool(RANGEFINDER_SIM_EXE, {"--replay", dir.file("v6.pcap"), "--list"}, kRunMs);
    EXPECT_TRUE(contains(list.out, "-> " + simulator.device() + " (range finder)")) << list.out;
    EXPECT_TRUE(contains(list.out, "2 scan requests, 2 replies")) << list.out;
    EXPECT_TRUE(contains(list.out, "2 decode cleanly")) << list.out;
}

// A file size limit stands in for a full disk.
TEST(Recording, AFailedWriteEndsTheRunAndLeavesWholePackets)
{
    ScratchDir dir;
    const std::string path = dir.file("limited.pcap");
    // prlimit sets the limit and then runs the host under it. Fifty replies of 2403 bytes would be
    // 120,150 bytes, so the limit of 20000 is met after about eight scans, well into the run.
    const ToolRun host =
        runTool("/usr/bin/prlimit",
                {"--fsize=20000", TALVEN_HOST_EXE, "--library", TALVEN_LIBRARY_FILE, "--json",
                 "--plot", "", "--scans", "50", "--sim-scan-period", "0", "--record", path},
                kRunMs);
    ASSERT_TRUE(host.inTime);
    // Passing the limit also raises SIGXFSZ, which by default kills a process. Code 8 and the
    // message show that the host outlived it and reported the failed write itself, with a code
    // other than the 2 for a file it could not begin.
    EXPECT_EQ(host.exitCode, 8) << host.err;
    EXPECT_TRUE(contains(host.err, "cannot write " + path + ": File too large")) << host.err;
    EXPECT_LT(host.summary["scans_done"].toInt(), 50);

    const CollectedCapture limited = collectCapture(path);
    ASSERT_TRUE(limited.read) << limited.error;
    // A write that crosses the limit can be accepted in part, which would leave the start of a
    // packet at the end of the file. Reading to the end without an error shows that none is left
    // there.
    EXPECT_TRUE(limited.stats.readError.empty())
        << "cut inside a packet: " << limited.stats.readError;
    // More than the three handshake packets, so data was kept as well: a file cut back to nearly
    // nothing would also be whole, but useless.
    EXPECT_GT(limited.stats.packets, 3u);
    EXPECT_LE(std::filesystem::file_size(path), 20000u);
}

} // namespace
