// SPDX-License-Identifier: MIT
// The parts of talven-host --serve in-process: what each request gets, the
// page's bytes, the scan frame and the figures as the page reads them,
// the board's hand-over and the option's value.
#include "picture/scan_scale.h"
#include "picture/scan_stats.h"
#include "host_run/live_feed.h"
#include "serve/live_frames.h"
#include "serve/live_page_p.h"
#include "serve/request_reader_p.h"
#include "serve/serve_endpoint.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <ostream>
#include <regex>
#include <string>

namespace {

using serve::Answer;
using serve::RequestReader;

// It stops after its last field, without the blank line that ends a header, so each case that uses
// it adds its own "\r\n".
const std::string kUpgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                             "dGhlIHNhbXBsZSBub25jZQ==\r\n";

// Each field gets a name of its own, from X-Field-0 up, so they can't count as one field repeated.
// The closing blank line is left to the caller.
std::string manyFields(int count)
{
    std::string fields;
    for (int i = 0; i < count; ++i)
        fields += "X-Field-" + std::to_string(i) + ": x\r\n";
    return fields;
}

// The name also becomes the test's name, so two names must still differ once everything but
// letters and digits has turned into underscores.
struct RequestCase {
    const char *name;
    std::string bytes;
    Answer::Kind kind;
    int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages. Without
// it a failing case would show as the raw bytes of the struct.
void PrintTo(const RequestCase &c, std::ostream *out) { *out << c.name; }

// Several entries are built from kUpgrade while the program starts, so this table has to stay
// below it in the file: objects of one file are initialized in the order they are defined. The
// case of 65 fields is Host plus the 64 of manyFields. The bytes of no text come with their
// length, 11, because a zero byte among them would otherwise end the string early.
const RequestCase kRequests[] = {
    {"the page", "GET / HTTP/1.1\r\nHost: a:80\r\n\r\n", Answer::Kind::Page, 200},
    {"the page with a query", "GET /?from=phone HTTP/1.1\r\nHost: a\r\n\r\n", Answer::Kind::Page,
     200},
    {"the page's header alone", "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n", Answer::Kind::Page, 200},
    {"the page, HTTP/1.0 without a host", "GET / HTTP/1.0\r\n\r\n", Answer::Kind::Page, 200},
    {"HTTP/1.1 without a host", "GET / HTTP/1.1\r\n\r\n", Answer::Kind::Refusal, 400},
    {"the scans, from the page",
     "GET /live HTTP/1.1\r\nHost: 10.0.0.5:8080\r\nOrigin: http://10.0.0.5:8080\r\n" + kUpgrade +
         "\r\n",
     Answer::Kind::Live, 101},
    {"the scans, from another site",
     "GET /live HTTP/1.1\r\nHost: 10.0.0.5:8080\r\nOrigin: http://example.com\r\n" + kUpgrade +
         "\r\n",
     Answer::Kind::Refusal, 403},
    {"the scans, from a page of another port",
     "GET /live HTTP/1.1\r\nHost: 10.0.0.5:8080\r\nOrigin: http://10.0.0.5:8081\r\n" + kUpgrade +
         "\r\n",
     Answer::Kind::Refusal, 403},
    {"the scans, from no page", "GET /live HTTP/1.1\r\nHost: 10.0.0.5:8080\r\n" + kUpgrade + "\r\n",
     Answer::Kind::Refusal, 403},
    {"the scans' path without an upgrade", "GET /live HTTP/1.1\r\nHost: a\r\n\r\n",
     Answer::Kind::Refusal, 426},
    {"a file beside the page", "GET /page.js HTTP/1.1\r\nHost: a\r\n\r\n", Answer::Kind::Refusal,
     404},
    {"a path out of the tree", "GET /../../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n",
     Answer::Kind::Refusal, 404},
    {"a control of the run", "POST /stop HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\nno",
     Answer::Kind::Refusal, 405},
    {"PUT", "PUT / HTTP/1.1\r\nHost: a\r\n\r\n", Answer::Kind::Refusal, 405},
    {"a body", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", Answer::Kind::Refusal,
     413},
    {"a chunked body",
     "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     Answer::Kind::Refusal, 413},
    {"65 header fields", "GET / HTTP/1.1\r\nHost: a\r\n" + manyFields(64) + "\r\n",
     Answer::Kind::Refusal, 431},
    {"a header past 8 KiB",
     "GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(9000, 'x') + "\r\n\r\n",
     Answer::Kind::Refusal, 431},
    {"not HTTP", "HELLO\r\n\r\n", Answer::Kind::Refusal, 400},
    {"bytes of no text",
     std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n",
     Answer::Kind::Refusal, 400},
};

class Requests : public ::testing::TestWithParam<RequestCase> {};

// Whole, and a byte at a time as a slow client sends it: the same answer.
TEST_P(Requests, GetTheirAnswer)
{
    const RequestCase &c = GetParam();
    RequestReader whole;
    // The answer counts only once the reader has left NeedMore, hence the ASSERT: a reader still
    // waiting ends the test here.
    ASSERT_NE(whole.take(c.bytes.data(), c.bytes.size()), RequestReader::State::NeedMore);
    EXPECT_EQ(whole.answer().kind, c.kind) << whole.answer().reason;
    EXPECT_EQ(whole.answer().status, c.status) << whole.answer().reason;

    RequestReader slow;
    // The loop stops at the first byte that settles the answer, which for a refusal may come
    // before the end of the request. If no byte settles it, the loop runs out of bytes and the
    // status below has to show it.
    for (std::size_t i = 0; i < c.bytes.size() && slow.state() == RequestReader::State::NeedMore;
         ++i)
        slow.take(&c.bytes[i], 1);
    EXPECT_EQ(slow.answer().status, c.status) << slow.answer().reason;
}

INSTANTIATE_TEST_SUITE_P(Serve, Requests, ::testing::ValuesIn(kRequests), [](const auto &info) {
    // GoogleTest takes only letters, digits and underscores in a test's name, so "not HTTP"
    // becomes "not_HTTP".
    return std::regex_replace(info.param.name, std::regex("[^A-Za-z0-9]"), "_");
});

// The parameterized tests run under the prefixed name Serve/Requests, so this plain suite called
// Requests doesn't clash with them although its fixture is a different one.
TEST(Requests, WaitForTheRestOfTheirHeader)
{
    const std::string part = "GET / HTTP/1.1\r\nHost: a\r\n";
    RequestReader reader;
    EXPECT_EQ(reader.take(part.data(), part.size()), RequestReader::State::NeedMore);
    // The same reader goes on from the bytes it already holds: these two make the blank line that
    // ends the header.
    EXPECT_EQ(reader.take("\r\n", 2), RequestReader::State::Complete);
}

std::string headerOf(const std::string &response)
{
    // The four bytes added keep the blank line in the header. Without a blank line, find gives
    // npos, and npos + 4 wraps round to 3: the caller then gets three bytes, which fail its
    // checks.
    return response.substr(0, response.find("\r\n\r\n") + 4);
}

// The page, and nothing it would fetch from anywhere.
TEST(Page, IsOneFileThatFetchesNothing)
{
    const std::string page(serve::livePage());
    // With position 0, rfind can match only at the very start, so this asks whether the page
    // begins with the text. The tests below use it the same way.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<style>"), std::string::npos);
    EXPECT_NE(page.find("<script>"), std::string::npos);
    // This is a plain search of the text, so a comment or a script string in the page that holds
    // one of these fails the test too.
    for (const char *fetching : {"src=", "href=", "@import", "url(", "<link", "//cdn", "https:"})
        EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
}

TEST(Page, ComesWithItsPolicyAndItsHeadAlone)
{
    Answer page;
    page.kind = Answer::Kind::Page;
    page.status = 200;
    const std::string response = serve::responseBytes(page);
    const std::string header = headerOf(response);
    EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << header;
    for (const char *field :
         {"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store", "Connection: close",
          "Content-Security-Policy: default-src 'none';", "connect-src 'self'"})
        EXPECT_NE(header.find(field), std::string::npos) << field << " in\n" << header;
    // The length is that of the page in bytes, and the body compared next must be exactly that
    // page.
    EXPECT_NE(header.find("Content-Length: " + std::to_string(serve::livePage().size())),
              std::string::npos);
    EXPECT_EQ(response.substr(header.size()), std::string(serve::livePage()));

    // The answer to HEAD is the same header to the byte, still with the Content-Length of the
    // page, and no body after it.
    page.head = true;
    EXPECT_EQ(serve::responseBytes(page), header);
}

TEST(Refusal, SaysWhyAndWhatIsAllowed)
{
    const std::string bytes = "DELETE / HTTP/1.1\r\nHost: a\r\n\r\n";
    RequestReader reader;
    reader.take(bytes.data(), bytes.size());
    const std::string response = serve::responseBytes(reader.answer());
    EXPECT_EQ(response.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("Allow: GET, HEAD\r\n"), std::string::npos) << response;
    // The blank line is part of the text searched for, which ties the reason to the start of the
    // body.
    EXPECT_NE(response.find("\r\n\r\nthis server only shows: GET or HEAD\n"), std::string::npos)
        << response;
}

// Reads a number of one to four bytes, lowest byte first, by starting at the highest: EF CD AB 00
// goes 0, 0xAB, 0xABCD, 0xABCDEF. The cast keeps a byte of 0x80 or more from being sign-extended
// where char is signed.
uint32_t readNumber(const std::string &frame, std::size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(frame[at + i]);
    return value;
}

// The low four bytes come first. The high half is widened before its shift, since shifting a
// 32-bit value by 32 is undefined, and memcpy then takes the bits over as a double without
// converting them.
double readDouble(const std::string &frame, std::size_t at)
{
    const uint64_t bits =
        readNumber(frame, at, 4) | static_cast<uint64_t>(readNumber(frame, at + 4, 4)) << 32;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Every distance back as it went, the largest the reply can carry among
// them, with the scale and the figures of --plot's rules.
TEST(ScanFrame, CarriesTheDistancesAndThePicturesScale)
{
    wire::Scan scan;
    scan.timestamp = 0xABCDEF;
    // Each step gets a distance of its own, so a value that lands at the wrong step shows. The
    // list must be filled before its first three entries are replaced below.
    for (int step = 0; step < wire::kSteps; ++step)
        scan.distances.push_back(static_cast<uint32_t>(1000 + 7 * step));
    scan.distances[0] = 0;
    scan.distances[1] = wire::kMinDistance - 1;
    scan.distances[2] = wire::kMaxDistance;
    // Zero stands for no fixed range and 4500 for one: the frame's second byte must tell the two
    // apart.
    for (const double plotRangeMm : {0.0, 4500.0}) {
        const std::string frame = serve::scanFrame(4242, scan, plotRangeMm);
        // The reads below index the frame unchecked, so a wrong size has to end the test here.
        ASSERT_EQ(frame.size(), serve::kScanFrameHeader + 3 * wire::kSteps);
        // The expected values come from the picture's own functions: the test holds the frame to
        // agree with them, not the figures to be right in themselves.
        const picture::DistanceScale scale = picture::chooseScale(scan, plotRangeMm);
        const picture::ScanFigures figures = picture::scanFigures(scan);
        EXPECT_EQ(readNumber(frame, 0, 1), 1u);
        EXPECT_EQ(readNumber(frame, 1, 1), plotRangeMm > 0 ? 1u : 0u);
        EXPECT_EQ(readNumber(frame, 2, 2), static_cast<uint32_t>(wire::kSteps));
        EXPECT_EQ(readNumber(frame, 4, 4), 4242u);
        EXPECT_EQ(readNumber(frame, 8, 4), 0xABCDEFu);
        EXPECT_EQ(readNumber(frame, 12, 4), figures.nearestMm);
        EXPECT_EQ(readNumber(frame, 16, 4), figures.medianMm);
        EXPECT_EQ(readNumber(frame, 20, 4), figures.farthestMm);
        // Exact equality is right for these doubles, since their bits are carried over unrounded.
        EXPECT_EQ(readDouble(frame, 24), scale.outerMm);
        EXPECT_EQ(readDouble(frame, 32), scale.ringMm);
        // Three bytes a step: step 2 starts 6 bytes after the header. ASSERT stops at the first
        // wrong step instead of reporting each one.
        for (int step = 0; step < wire::kSteps; ++step)
            ASSERT_EQ(readNumber(frame, serve::kScanFrameHeader + 3 * step, 3),
                      scan.distances[static_cast<std::size_t>(step)])
                << "step " << step;
    }
}

TEST(Figures, SayHowTheRunEndedAndTakeAnyBytes)
{
    host_run::LiveFigures figures;
    figures.scansDone = 120;
    figures.scansFailed = 3;
    figures.failuresByKind = {{"timeout", 2}, {"connection", 1}};
    // These two bytes are not valid UTF-8, which JSON text must be. The space after \xfe matters:
    // the b of "byte" is a hex digit and would join the escape.
    figures.lastFailure = "invalid reply: \xff\xfe byte"; // as a device may send it
    figures.loopEnded = true;
    figures.ending = "all scans taken";
    figures.elapsedSeconds = 12;
    figures.exitCode = 0;
    const nlohmann::json text = nlohmann::json::parse(serve::figuresText(figures, 99));
    EXPECT_EQ(text["type"], "figures");
    EXPECT_EQ(text["failuresByKind"]["timeout"], 2);
    // 120 scans in 12 seconds make 10 a second; the 99 passed in is not used.
    EXPECT_EQ(text["scanRate"], 10.0) << "the run's own rate once it has ended";
    EXPECT_EQ(text["ended"]["how"], "all scans taken");
    EXPECT_EQ(text["ended"]["exitCode"], 0);
    // Only the part before the odd bytes is checked, so what takes their place is left open.
    EXPECT_EQ(text["lastFailure"].get<std::string>().rfind("invalid reply: ", 0), 0u);

    // The ending and the elapsed time stay set, yet the text must drop "ended" and use the rate
    // passed in.
    figures.loopEnded = false;
    figures.exitCode.reset();
    const nlohmann::json running = nlohmann::json::parse(serve::figuresText(figures, 9.5));
    EXPECT_EQ(running["scanRate"], 9.5);
    EXPECT_FALSE(running.contains("ended"));
}

TEST(Hello, GivesTheGeometryOnce)
{
    serve::PageSettings settings;
    settings.device = "[::1]:10940";
    settings.geometry.frontStep = 540;
    settings.geometry.fieldOfViewDeg = 270;
    const nlohmann::json hello = nlohmann::json::parse(serve::helloText(settings));
    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["device"], "[::1]:10940");
    EXPECT_EQ(hello["frontStep"], 540);
    EXPECT_EQ(hello["stepsPerRevolution"], 1024);
    EXPECT_EQ(hello["fieldOfViewDeg"], 270.0);
    EXPECT_EQ(hello["steps"], wire::kSteps);
    EXPECT_EQ(hello["minDistanceMm"], wire::kMinDistance);
}

// The board holds the newest scan alone: one the server never took is gone.
TEST(Board, HoldsTheNewestScanAlone)
{
    host_run::LiveFeed board;
    host_run::ExchangeResult result;
    result.scan.distances.assign(wire::kSteps, 1000);
    board.scanTaken(1, result);
    result.scan.distances.assign(wire::kSteps, 2000);
    board.scanTaken(2, result);
    wire::Scan taken;
    int number = 0;
    // The first argument is the number of the last scan the caller has: 0 comes before scan 1, so
    // the newest is handed out, while 2 below finds nothing newer.
    ASSERT_TRUE(board.takeNewer(0, &taken, &number));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(taken.distances[0], 2000u);
    EXPECT_FALSE(board.takeNewer(2, &taken, &number));
    board.exchangeFailed({host_run::FailureKind::Timeout, "no reply within 1000 ms"});
    board.exchangeFailed({host_run::FailureKind::Timeout, "no reply within 1000 ms"});
    const host_run::LiveFigures figures = board.figures();
    // Scan 1 counts as done although it was replaced before anyone took it, and the failures leave
    // this count alone.
    EXPECT_EQ(figures.scansDone, 2);
    EXPECT_EQ(figures.scansFailed, 2);
    EXPECT_EQ(figures.failuresByKind.at("timeout"), 2);
    EXPECT_EQ(figures.link, host_run::LinkState::Reconnecting);
}

// The address and port are compared only where taken is true; the refused rows just fill them in.
struct EndpointCase {
    const char *text;
    bool taken;
    const char *address;
    uint16_t port;
};

TEST(ServeEndpoint, IsAPortAndMaybeAnAddress)
{
    // A port alone gets the loopback address. The last colon parts address from port, so
    // "::1:8080" reads as ::1 and 8080 even without brackets, and brackets are dropped from the
    // address. 65536 is one more than a 16-bit port can hold.
    const EndpointCase cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0", true, "127.0.0.1", 0},
        {"0.0.0.0:8080", true, "0.0.0.0", 8080},
        {"192.168.1.20:80", true, "192.168.1.20", 80},
        {"[::1]:8080", true, "::1", 8080},
        {"::1:8080", true, "::1", 8080},
        {"65536", false, "", 0},
        {"-1", false, "", 0},
        {"0.0.0.0:", false, "", 0},
        {":8080", false, "", 0},
        {"a b:8080", false, "", 0},
        {"", false, "", 0},
    };
    for (const EndpointCase &c : cases) {
        const std::optional<serve::ServeEndpoint> read = serve::ServeEndpointText{}.read(c.text);
        ASSERT_EQ(read.has_value(), c.taken) << c.text;
        // An empty result that passed the ASSERT is a refusal that was expected, and there is no
        // value to look into.
        if (!read)
            continue;
        EXPECT_EQ(read->address, c.address) << c.text;
        EXPECT_EQ(read->port, c.port) << c.text;
    }
}

} // namespace
