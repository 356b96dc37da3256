// SPDX-License-Identifier: MIT
// rangefinder-sim as a program: its command line, the "listening on" line,
// a scan over TCP, and a clean exit on SIGINT and SIGTERM.
#include "child_process.h"
#include "sim_client.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using simtest::Client;
using testsupport::ChildProcess;

uint16_t portOf(const std::string &listening)
{
    const std::string prefix = "listening on 127.0.0.1:";
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test.
    if (listening.rfind(prefix, 0) != 0)
        return 0;
    return static_cast<uint16_t>(std::stoi(listening.substr(prefix.size())));
}

// Sends one scan request and decodes whatever came back within 3 seconds. Too few bytes are not
// reported here: they go to the decoder, and the caller sees a status other than Ok.
wire::DecodeResult scanOnce(Client &client)
{
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(client.send(scan::kScanRequest));
    // An error reply is shorter than kReplyLength. Without the stop test the read would sit out
    // the full 3 seconds waiting for bytes that do not come.
    const simtest::Received r = client.read(scan::kReplyLength, 3000, [](const std::string &b) {
        return wire::isCompleteErrorReply(reinterpret_cast<const uint8_t *>(b.data()), b.size());
    });
    return wire::decodeReply(r.bytes);
}

TEST(SimProgram, ServesAndStopsOnSigterm)
{
    ChildProcess sim;
    // Port 0 lets the system pick a free port, so the printed line is the only way to learn which
    // one to connect to.
    ASSERT_TRUE(
        sim.start(RANGEFINDER_SIM_PATH, {"--port", "0", "--seed", "7", "--scan-period", "0"}));
    const std::string listening = sim.waitForFirstLine(5000);
    const uint16_t port = portOf(listening);
    ASSERT_NE(port, 0) << "stdout: " << listening;
    {
        Client a, b;
        ASSERT_TRUE(a.connectTo(port));
        ASSERT_TRUE(b.connectTo(port));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(scanOnce(a).status, wire::DecodeStatus::Ok);
            EXPECT_EQ(scanOnce(b).status, wire::DecodeStatus::Ok);
        }
        // Still connected when the signal comes.
        sim.signal(SIGTERM);
        // The exit is awaited first: once the process is gone its sockets are closed, so the
        // client sees the end of the stream. closesWithin also fails if a stray byte comes before
        // it.
        EXPECT_EQ(sim.waitForExit(3000).code, 0);
        EXPECT_TRUE(a.closesWithin(1000));
    }
}

// A real range finder's pace by default: one scan per 100 ms, each
// stamped with its time; --scan-period changes it, 0 answers at once.
TEST(SimProgram, PacedLikeARangeFinderUnlessToldOtherwise)
{
    // The rows cover the default and both spellings of an option, "--name value" and
    // "--name=value".
    const struct {
        std::vector<std::string> arguments;
        uint32_t periodMs;
    } cases[] = {{{}, 100}, {{"--scan-period", "30"}, 30}, {{"--scan-period=0"}, 0}};
    for (const auto &c : cases) {
        ChildProcess sim;
        ASSERT_TRUE(sim.start(RANGEFINDER_SIM_PATH, c.arguments));
        const uint16_t port = portOf(sim.waitForFirstLine(5000));
        ASSERT_NE(port, 0) << c.periodMs;
        Client client;
        ASSERT_TRUE(client.connectTo(port));
        std::vector<uint32_t> stamps;
        for (int i = 0; i < 3; ++i) {
            const wire::DecodeResult r = scanOnce(client);
            ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << c.periodMs << ": " << r.error;
            stamps.push_back(r.scan.timestamp);
        }
        for (std::size_t i = 1; i < stamps.size(); ++i) {
            // A period of 0 must not reach the remainder below, which would divide by zero.
            // Unpaced scans may share a millisecond, so equal stamps are accepted.
            if (c.periodMs == 0) {
                EXPECT_GE(stamps[i], stamps[i - 1]);
                continue;
            }
            // Stamps fall on whole periods: for 30 ms, 60 and 90 pass while 100 leaves 10 and
            // fails.
            EXPECT_EQ(stamps[i] % c.periodMs, 0u) << c.periodMs << ": " << stamps[i];
            EXPECT_GE(stamps[i] - stamps[i - 1], c.periodMs) << c.periodMs;
        }
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.waitForExit(3000).code, 0);
    }
}

TEST(SimProgram, StopsOnSigint)
{
    ChildProcess sim;
    sim.start(RANGEFINDER_SIM_PATH, {"--bind=127.0.0.1", "--fault", "stall"});
    const uint16_t port = portOf(sim.waitForFirstLine(5000));
    ASSERT_NE(port, 0);
    Client client;
    ASSERT_TRUE(client.connectTo(port));
    ASSERT_TRUE(client.send(scan::kScanRequest)); // stalls
    // Nothing arrives for 200 ms, so the signal reaches the program while a request is still
    // unanswered, and that must not hold up the exit.
    EXPECT_TRUE(client.read(1, 200).bytes.empty());
    sim.signal(SIGINT);
    EXPECT_EQ(sim.waitForExit(3000).code, 0);
}

TEST(SimProgram, FaultFromTheCommandLine)
{
    ChildProcess sim;
    // With every second request faulted, the first scan on the connection is served intact and the
    // second gets the error status.
    sim.start(RANGEFINDER_SIM_PATH,
              {"--scan-period", "0", "--fault", "error-status", "--fault-every", "2"});
    const uint16_t port = portOf(sim.waitForFirstLine(5000));
    ASSERT_NE(port, 0);
    Client client;
    ASSERT_TRUE(client.connectTo(port));
    EXPECT_EQ(scanOnce(client).status, wire::DecodeStatus::Ok);
    const wire::DecodeResult second = scanOnce(client);
    EXPECT_EQ(second.status, wire::DecodeStatus::DeviceError);
    EXPECT_EQ(second.deviceStatus, "50");
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitForExit(3000).code, 0);
}

// Bad usage: exit 2, the reason and a pointer to --help on stderr, not the
// whole usage text, and nothing on stdout.
TEST(SimProgram, BadUsage)
{
    // Each reason is matched only as the start of the message after "rangefinder-sim: ", so a row
    // may give a shortened text, as the one for 60001 does.
    const struct {
        std::vector<std::string> arguments;
        const char *reason;
    } bad[] = {
        {{"--fault", "explode"}, "--fault needs one of none, stall"},
        {{"--port", "70000"}, "--port needs a whole number from 0 to 65535, not '70000'"},
        {{"--port"}, "--port needs a value (N)"},
        {{"--fault-every", "0"},
         "--fault-every needs a whole number from 1 to 1000000000, not '0'"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--seed", "-1"}, "--seed needs a whole number from 0 to 4294967295, not '-1'"},
        {{"--geometry", "fov=400"},
         "--geometry needs fov=DEG with a number from 0 to 360, not 'fov=400'"},
        {{"--geometry"}, "--geometry needs a value (LIST)"},
        {{"--verbose=1"}, "--verbose takes no value"},
        {{"--bind", ""}, "--bind needs an address"},
        {{"--scan-period", "-1"}, "--scan-period needs a whole number from 0 to 60000, not '-1'"},
        {{"--scan-period", "60001"}, "--scan-period needs a whole number"},
        {{"--scan-period", "fast"}, "--scan-period needs a whole number"},
        {{"--scene", "garden"}, "--scene needs one of room, open-door, not 'garden'"},
        {{"--replay", "x.pcap", "--scene", "open-door"}, "--replay answers as recorded"},
    };
    for (const auto &c : bad) {
        const std::string named = c.arguments[0];
        ChildProcess sim;
        sim.start(RANGEFINDER_SIM_PATH, c.arguments);
        // Wait for the exit before looking at err() and out(), so that both are judged after the
        // program has finished writing.
        EXPECT_EQ(sim.waitForExit(5000).code, 2) << named;
        const std::string err = sim.err();
        const std::string tail = "\nTry 'rangefinder-sim --help'.\n";
        EXPECT_EQ(err.rfind("rangefinder-sim: " + std::string(c.reason), 0), 0u)
            << named << ": " << err;
        // The size is compared first because the subtraction is unsigned: for a message shorter
        // than the tail it would wrap round and compare would throw.
        EXPECT_TRUE(err.size() > tail.size() &&
                    err.compare(err.size() - tail.size(), tail.size(), tail) == 0)
            << named << ": " << err;
        // The tail holds both newlines, one ending the reason and one ending the pointer to
        // --help, so the reason has to fit on one line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << named << ": " << err;
        EXPECT_TRUE(sim.out().empty()) << named << ": " << sim.out();
    }
    // Asking for help is not an error: the usage comes as the first line of output and the exit
    // code is 0, not 2.
    for (const char *asked : {"--help", "/?"}) {
        ChildProcess help;
        help.start(RANGEFINDER_SIM_PATH, {asked});
        EXPECT_EQ(help.waitForFirstLine(5000).rfind("usage: rangefinder-sim", 0), 0u) << asked;
        EXPECT_EQ(help.waitForExit(5000).code, 0) << asked;
    }
}

// Tries a real bind to ::1, since an IPv6 socket can often be created on a machine where the
// loopback address is not configured.
bool ipv6LoopbackAvailable()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 any;
    // Zeroing also leaves the port at 0, so the system picks a free one and a port in use cannot
    // make the probe fail.
    std::memset(&any, 0, sizeof any);
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) == 0;
    ::close(fd);
    return bound;
}

// The IPv6 loopback, written plain or in brackets as the "listening on"
// line writes it; only loopback, on a port the simulator picks.
TEST(SimProgram, BindsTheIpv6AddressItPrints)
{
    if (!ipv6LoopbackAvailable())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    for (const char *address : {"::1", "[::1]"}) {
        ChildProcess sim;
        ASSERT_TRUE(sim.start(RANGEFINDER_SIM_PATH,
                              {"--bind", address, "--port", "0", "--scan-period", "0"}));
        const std::string listening = sim.waitForFirstLine(5000);
        const std::string prefix = "listening on [::1]:";
        // This has to be fatal: on a line shorter than the prefix, substr below would throw.
        // portOf does not serve here, as it accepts only the IPv4 prefix.
        ASSERT_EQ(listening.rfind(prefix, 0), 0u) << address << ": " << listening << sim.err();
        const uint16_t port = static_cast<uint16_t>(std::stoi(listening.substr(prefix.size())));
        Client client;
        ASSERT_TRUE(client.connectTo(port, "::1")) << address;
        EXPECT_EQ(scanOnce(client).status, wire::DecodeStatus::Ok) << address;
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.waitForExit(3000).code, 0) << address;
    }
}

// The first simulator keeps running until the second has exited, so the port stays taken
// throughout. Failing to bind gives exit code 1, apart from the 2 for bad usage.
TEST(SimProgram, CannotBind)
{
    ChildProcess first;
    first.start(RANGEFINDER_SIM_PATH, {});
    const uint16_t port = portOf(first.waitForFirstLine(5000));
    ASSERT_NE(port, 0);
    ChildProcess second;
    second.start(RANGEFINDER_SIM_PATH, {"--port", std::to_string(port)});
    EXPECT_EQ(second.waitForExit(5000).code, 1);
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(3000).code, 0);
}

} // namespace
