// SPDX-License-Identifier: MIT
// The Wireshark dissector (tools/wireshark/talven.lua) held against the
// project's own capture reader and reply decoder. tshark runs it once over
// each capture: of the simulator's scenes and fault modes, of each capture
// kind the reader knows, and of the damage table's replies. Exchange by
// exchange, its verdict (clean, no reply, a device error and its code, or
// the decoder's message and offset, as an expert item of its kind) must be
// what exchange_verdicts says, and the timestamp and distances of each good
// scan what talven-host --sim-replay CAPTURE --dump reads.
#include "forged_capture.h"
#include "reply_damage.h"
#include "scratch_dir.h"
#include "tool_runs.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

namespace {

using testsupport::fileText;
using testsupport::runTool;
using testsupport::ScratchDir;
using testsupport::ToolRun;

// The limit for each run of tshark, talven-host and the other tools; only the lookup of a program
// has a shorter one.
constexpr int kRunMs = 60000;
// Stands between several values of one field in a column. The decoder's messages contain commas,
// tshark's usual aggregator, so a control character that they do not use is needed.
constexpr char kAggregator = '\x1f';

// Its full path, or empty where it is not installed.
std::string programPath(const std::string &name)
{
    // The shell's own lookup follows PATH and exits with an error for an unknown name, which
    // becomes the empty string callers test for.
    const ToolRun found = runTool("/bin/sh", {"-c", "command -v " + name}, 5000);
    return found.exitCode == 0 ? found.out.substr(0, found.out.find('\n')) : std::string();
}

// Empty parts are kept, so "a", two tabs and "b" give three parts and each column keeps its index.
// Even an empty text gives one part, so the first element can be read without a check.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t next; (next = text.find(separator, at)) != std::string::npos; at = next + 1)
        parts.push_back(text.substr(at, next - at));
    parts.push_back(text.substr(at));
    return parts;
}

// Unlike split, this gives no empty last element for a text that ends in a line feed, and nothing
// for an empty text.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// The expert item of each kind of damage, told by the decoder's message.
struct DamageKind {
    // Also the last part of the field's name, after "talven.damage.".
    const char *kind;
    const char *message; // a part of the message only this kind has
};
// Searched from the top, and the first part found decides. A reworded decoder message must be
// changed here too.
const DamageKind kDamageKinds[] = {
    {"length", "reply is "},
    {"scans_remaining", "scans-remaining field"},
    {"echo", " differs from "},
    {"line_length", " characters long, expected "},
    {"line_feed", " where its line feed belongs"},
    {"check", ": check character "},
    {"status_digits", " is not two digits"},
    {"no_empty_line_after_error", " is not followed by the empty line"},
    {"other_status", ") at byte "},
    {"encoding", "outside the encoding range"},
    {"empty_line", "expected the empty line that ends the "},
};

std::string kindOf(const std::string &message)
{
    for (const DamageKind &kind : kDamageKinds)
        if (message.find(kind.message) != std::string::npos)
            return kind.kind;
    // No entry has this kind, so an unknown message fails the comparison of kinds instead of
    // passing unnoticed.
    return "?";
}

// The fields read from tshark, one column each.
std::vector<std::string> fieldNames()
{
    // The order counts: it is the order of the -e arguments and so of the columns that dissect
    // reads back by index.
    std::vector<std::string> names = {
        "frame.number",         "frame.time_relative", "talven.host",     "talven.request",
        "talven.request.other", "talven.reply_to",     "talven.damage",   "talven.damage_offset",
        "talven.device_error",  "talven.extra_bytes",  "talven.no_reply", "talven.lost",
        "talven.timestamp",     "talven.step",         "talven.distance", "talven.error_code",
        "_ws.expert.message"};
    for (const DamageKind &kind : kDamageKinds)
        names.push_back(std::string("talven.damage.") + kind.kind);
    return names;
}

using Frame = std::map<std::string, std::vector<std::string>>;

// An exchange as the dissector shows it.
struct Shown {
    // The time and host of the request, as keyOf joins them; the same key finds the exchange among
    // those told.
    std::string key;
    bool other = false, noReply = false, lost = false;
    int replies = 0; // frames with a record of its reply
    std::string damage, damageOffset, deviceError, timestamp;
    std::size_t extra = 0;
    // Sets, because a long reply can show the same item in several frames, and only which ones
    // appeared is compared.
    std::set<std::string> kinds, experts;
    // Gathered over all frames of the reply; valuesOf joins the three again.
    std::vector<uint32_t> steps, distances, codes;

    // The order of the tests is the precedence: a lost exchange is "lost" whatever else was shown,
    // and a device error goes before damage. The words and the offset, as in "invalid 37", are
    // compared literally with what exchange_verdicts prints.
    std::string verdict() const
    {
        if (lost)
            return "lost";
        if (other)
            return "other";
        if (noReply)
            return "no-reply";
        if (!deviceError.empty())
            return "device-error " + deviceError;
        if (!damage.empty())
            return "invalid " + damageOffset;
        return replies > 0 ? "ok" : "unfinished";
    }
};

// An exchange as exchange_verdicts tells it.
struct Told {
    // The answer tells which exchanges count as good scans for the replay, while the verdict is
    // what the dissector's is compared with.
    std::string key, device, answer, verdict, message;
    double time = 0;
    std::size_t extra = 0;
};

std::string keyOf(const std::string &time, const std::string &host)
{
    // In whole microseconds, two programs that print a time with different numbers of digits still
    // give one key: "0.1" and "0.100000000" both become 100000. Rounding keeps a product just
    // below a whole number from losing one.
    return std::to_string(std::llround(std::stod(time) * 1e6)) + " " + host;
}

// A text that is not a number makes stoul throw, which ends the test as a failure.
std::vector<uint32_t> numbers(const std::vector<std::string> &texts)
{
    std::vector<uint32_t> values;
    for (const std::string &text : texts)
        values.push_back(static_cast<uint32_t>(std::stoul(text)));
    return values;
}

// Adds one frame to its exchange. Frames must come in capture order, since the first damage is
// kept and the steps are appended. The frame is not const because looking up an absent field
// inserts an empty list for it.
void take(Shown *shown, Frame &frame)
{
    ++shown->replies;
    if (shown->damage.empty() && !frame["talven.damage"].empty()) {
        shown->damage = frame["talven.damage"][0];
        shown->damageOffset = frame["talven.damage_offset"][0];
    }
    if (!frame["talven.device_error"].empty())
        shown->deviceError = frame["talven.device_error"][0];
    // Bytes after the answer may be spread over several records and frames, so they are summed.
    for (const std::string &count : frame["talven.extra_bytes"])
        shown->extra += std::stoul(count);
    shown->noReply = shown->noReply || !frame["talven.no_reply"].empty();
    shown->lost = shown->lost || !frame["talven.lost"].empty();
    if (!frame["talven.timestamp"].empty())
        shown->timestamp = frame["talven.timestamp"][0];
    for (const DamageKind &kind : kDamageKinds)
        if (!frame[std::string("talven.damage.") + kind.kind].empty())
            shown->kinds.insert(kind.kind);
    for (const std::string &message : frame["_ws.expert.message"])
        shown->experts.insert(message);
    // The three lists grow frame by frame and are paired only at the end, since one frame need not
    // hold the whole scan.
    const std::vector<uint32_t> steps = numbers(frame["talven.step"]);
    shown->steps.insert(shown->steps.end(), steps.begin(), steps.end());
    const std::vector<uint32_t> distances = numbers(frame["talven.distance"]);
    shown->distances.insert(shown->distances.end(), distances.begin(), distances.end());
    const std::vector<uint32_t> codes = numbers(frame["talven.error_code"]);
    shown->codes.insert(shown->codes.end(), codes.begin(), codes.end());
}

// The 761 values as sent: the valid steps' distances first, then the
// error codes of the others, each in step order.
std::vector<uint32_t> valuesOf(const Shown &shown)
{
    std::vector<uint32_t> values(wire::kSteps, 0);
    // Unless there is one step for each value, nothing can be paired; the empty result then fails
    // the size check in expectSameScans.
    if (shown.steps.size() != values.size() ||
        shown.distances.size() + shown.codes.size() != values.size())
        return {};
    // The steps list the valid ones first. With 745 distances and 16 codes, steps[744] takes the
    // last distance and steps[745] takes codes[0]. at() throws for a step beyond 760 instead of
    // writing outside.
    for (std::size_t i = 0; i < shown.steps.size(); ++i)
        values.at(shown.steps[i]) = i < shown.distances.size()
                                        ? shown.distances[i]
                                        : shown.codes[i - shown.distances.size()];
    return values;
}

struct Dissected {
    std::map<std::string, Shown> exchanges;
    std::string problem; // what kept the output from being read
};

// tshark in one pass, as -T fields runs by default, or in two: then the
// first pass builds no tree, and the TCP fields the dissector reads come
// only in the second.
Dissected dissect(const std::string &tshark, const std::string &capture, bool twoPasses)
{
    const std::vector<std::string> names = fieldNames();
    // In one pass the first argument merely repeats -n, which keeps addresses numeric. The
    // preference lets heuristic dissectors go before those chosen by port number, and
    // "occurrence=a" prints every value of a repeated field.
    std::vector<std::string> arguments = {twoPasses ? "-2" : "-n",
                                          "-n",
                                          "-r",
                                          capture,
                                          "-X",
                                          std::string("lua_script:") + TALVEN_DISSECTOR,
                                          "-o",
                                          "tcp.try_heuristic_first:TRUE",
                                          "-T",
                                          "fields",
                                          "-E",
                                          "occurrence=a",
                                          "-E",
                                          std::string("aggregator=") + kAggregator};
    for (const std::string &name : names) {
        arguments.push_back("-e");
        arguments.push_back(name);
    }
    Dissected dissected;
    const ToolRun run = runTool(tshark, arguments, kRunMs);
    // Any mention of Lua among the errors counts as a failure even with exit code 0, so a script
    // that did not run properly is not taken for one that shows nothing.
    if (run.exitCode != 0 || run.err.find("Lua") != std::string::npos) {
        dissected.problem = "tshark failed (" + std::to_string(run.exitCode) + "): " + run.err;
        return dissected;
    }
    // Two rounds over the output: all requests are entered first, then the replies are attached by
    // the number of the frame they answer.
    std::map<std::string, std::string> byFrame; // request frame -> key
    std::vector<Frame> frames;
    for (const std::string &line : lines(run.out)) {
        const std::vector<std::string> columns = split(line, '\t');
        Frame frame;
        // Only filled columns are stored, so an empty list later means that the field was absent.
        // Splitting an empty column would give one empty value instead.
        for (std::size_t i = 0; i < names.size() && i < columns.size(); ++i)
            if (!columns[i].empty())
                frame[names[i]] = split(columns[i], kAggregator);
        // Both requests would have the same time and host, hence one key, and could not be told
        // apart.
        if (frame["talven.request"].size() > 1)
            dissected.problem += "frame " + frame["frame.number"][0] + " holds two requests; ";
        if (!frame["talven.request"].empty()) {
            Shown shown;
            shown.key = keyOf(frame["frame.time_relative"][0], frame["talven.host"][0]);
            shown.other = !frame["talven.request.other"].empty();
            byFrame[frame["frame.number"][0]] = shown.key;
            // Entered without any reply, so the exchange reads "unfinished" until take adds a
            // frame to it.
            dissected.exchanges[shown.key] = shown;
        }
        frames.push_back(frame);
    }
    for (Frame &frame : frames) {
        // A frame may name the same request several times; the set leaves one, and more than one
        // is a real conflict.
        const std::set<std::string> to(frame["talven.reply_to"].begin(),
                                       frame["talven.reply_to"].end());
        if (to.size() > 1)
            dissected.problem += "frame " + frame["frame.number"][0] + " answers two requests; ";
        // The lookup comes first so that a reply to a frame not listed as a request creates no
        // exchange with an empty key.
        if (to.size() == 1 && byFrame.count(*to.begin()))
            take(&dissected.exchanges[byFrame[*to.begin()]], frame);
    }
    return dissected;
}

// What exchange_verdicts printed; the exchanges are compared one by one, the holes only by whether
// there are any.
struct Verdicts {
    std::vector<Told> exchanges; // in the order of their requests
    std::size_t holes = 0;
    std::string problem;
};

Verdicts tell(const std::string &capture)
{
    Verdicts verdicts;
    const ToolRun run = runTool(EXCHANGE_VERDICTS_EXE, {capture}, kRunMs);
    if (run.exitCode != 0) {
        verdicts.problem = "exchange_verdicts failed: " + run.err;
        return verdicts;
    }
    for (const std::string &line : lines(run.out)) {
        const std::vector<std::string> columns = split(line, '\t');
        // Both the first word and the number of columns must fit; other lines are passed over.
        if (columns[0] == "HOLES" && columns.size() == 4) {
            verdicts.holes += std::stoul(columns[3]);
        } else if (columns[0] == "EXCHANGE" && columns.size() == 8) {
            Told told;
            told.time = std::stod(columns[1]);
            told.key = keyOf(columns[1], columns[2]);
            told.device = columns[3];
            told.answer = columns[4];
            told.extra = std::stoul(columns[5]);
            told.verdict = columns[6];
            told.message = columns[7];
            verdicts.exchanges.push_back(told);
        }
    }
    // The replayed scans are later matched by position and failures counted in a row, so both need
    // time order. Equal times stay in the order printed.
    std::stable_sort(verdicts.exchanges.begin(), verdicts.exchanges.end(),
                     [](const Told &a, const Told &b) { return a.time < b.time; });
    return verdicts;
}

// The scans talven-host reads from a replay of the capture, one line each:
// SCAN TIMESTAMP D0 .. D760. It gives up once the replay is over, after
// `retries` failures in a row.
std::vector<std::vector<uint32_t>> replayedScans(const ScratchDir &dir, const std::string &capture,
                                                 const std::string &device, int retries)
{
    const std::string dump = dir.file("replayed.dump");
    // With "--scans 0" no count ends the run, so the failures in a row after the capture's end
    // must.
    std::vector<std::string> arguments = {
        "--sim-replay",          capture,  "--scans", "0", "--timeout", "300", "--retries",
        std::to_string(retries), "--dump", dump};
    if (!device.empty()) {
        arguments.push_back("--sim-replay-device");
        arguments.push_back(device);
    }
    // The result of the run is not looked at, since giving up is its normal end here; the dump is
    // what counts.
    testsupport::runHost(arguments, kRunMs);
    std::vector<std::vector<uint32_t>> scans;
    for (const std::string &line : lines(fileText(dump))) {
        std::istringstream fields(line);
        std::vector<uint32_t> values;
        // Only the scan's own number is dropped. For "3 1003 510 511" the row becomes 1003, 510,
        // 511: the timestamp first, then the distances.
        uint32_t number = 0;
        fields >> number;
        for (uint32_t value; fields >> value;)
            values.push_back(value);
        scans.push_back(values);
    }
    return scans;
}

// Enough retries for the replay to get past the capture's failures in a
// row, and no more: after the capture's end only failures follow.
int retriesFor(const std::vector<Told> &told)
{
    // Every answer but "ok" lengthens the run. One good scan, three failures and another good one
    // give a longest run of 3, hence 5 retries; a single failure gives 3, and 3 is also the
    // minimum.
    int longest = 0, run = 0;
    for (const Told &t : told) {
        run = t.answer == "ok" ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return std::max(3, longest + 2);
}

// A capture made for a case, into `path`; false if it could not be made.
using MakeCapture = std::function<bool(const ScratchDir &, const std::string &path)>;

// Joined with '|' in the cases, so each value must be a bit of its own.
enum Check : unsigned {
    kReplay = 1,    // compare the good scans with a replay's
    kTwoPasses = 2, // tshark -2
};

struct Case {
    const char *name;
    MakeCapture make;
    unsigned checks = kReplay;
    std::size_t exchanges = 1; // at least
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Compares in both directions: each exchange told must be shown, and each one shown must be told
// unless it is lost.
void expectSameVerdicts(const Dissected &shown, const Verdicts &told)
{
    std::size_t lost = 0;
    for (const auto &entry : shown.exchanges)
        lost += entry.second.lost ? 1 : 0;
    // Only presence is compared: the one number counts exchanges, the other adds up the HOLES
    // lines, so they need not be equal.
    EXPECT_EQ(lost > 0, told.holes > 0)
        << lost << " exchanges shown as lost, " << told.holes << " holes told";
    std::set<std::string> toldKeys;
    for (const Told &t : told.exchanges) {
        toldKeys.insert(t.key);
        const auto found = shown.exchanges.find(t.key);
        if (found == shown.exchanges.end()) {
            ADD_FAILURE() << "exchange " << t.key << ": not shown (told: " << t.verdict << ")";
            continue;
        }
        const Shown &s = found->second;
        EXPECT_EQ(s.verdict(), t.verdict) << "exchange " << t.key << ": " << t.message;
        EXPECT_EQ(s.extra, t.extra) << "exchange " << t.key << ": bytes after the answer";
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the verdict begins with "invalid ".
        const bool invalid = t.verdict.rfind("invalid ", 0) == 0;
        if (invalid) {
            EXPECT_EQ(s.damage, t.message) << "exchange " << t.key << ": the damage";
            // Exactly one kind must appear; a second expert item of another kind fails as surely
            // as a missing one.
            EXPECT_EQ(s.kinds, std::set<std::string>{kindOf(t.message)})
                << "exchange " << t.key << ": the expert item's kind, for " << t.message;
        } else {
            EXPECT_TRUE(s.kinds.empty()) << "exchange " << t.key << ": damage where there is none";
        }
        // Holds for every verdict that comes with a message, not just for damage.
        if (!t.message.empty()) {
            EXPECT_TRUE(s.experts.count(t.message))
                << "exchange " << t.key << ": no expert item " << t.message;
        }
    }
    for (const auto &entry : shown.exchanges)
        if (!entry.second.lost && !toldKeys.count(entry.first))
            ADD_FAILURE() << "exchange " << entry.first << ": shown (" << entry.second.verdict()
                          << ") but not told";
}

// The told exchanges must be those of one device and in time order, since the n-th good one is
// held against the n-th line of the dump.
void expectSameScans(const Dissected &shown, const std::vector<Told> &told,
                     const std::vector<std::vector<uint32_t>> &replayed)
{
    std::vector<const Told *> good;
    for (const Told &t : told)
        if (t.answer == "ok")
            good.push_back(&t);
    // The loop indexes both lists with one counter, so unequal sizes must stop here.
    ASSERT_EQ(replayed.size(), good.size()) << "good scans replayed, and told";
    for (std::size_t i = 0; i < good.size(); ++i) {
        const auto found = shown.exchanges.find(good[i]->key);
        ASSERT_TRUE(found != shown.exchanges.end()) << "exchange " << good[i]->key;
        const std::vector<uint32_t> values = valuesOf(found->second);
        // A replayed row has the timestamp in front: 762 numbers stand for 761 steps.
        ASSERT_EQ(values.size(), replayed[i].size() - 1)
            << "exchange " << good[i]->key << ": steps shown";
        EXPECT_EQ(found->second.timestamp, std::to_string(replayed[i][0]))
            << "exchange " << good[i]->key << ": timestamp";
        for (std::size_t step = 0; step < values.size(); ++step)
            if (values[step] != replayed[i][step + 1]) {
                ADD_FAILURE() << "exchange " << good[i]->key << ", step " << step << ": "
                              << values[step] << ", replayed " << replayed[i][step + 1];
                // One wrong step often means that all later ones are wrong, so only the first of
                // each exchange is reported.
                break;
            }
    }
}

class Dissector : public ::testing::TestWithParam<Case> {};

TEST_P(Dissector, ShowsEachExchangeAsTheProjectsReaderDoes)
{
    const std::string tshark = programPath("tshark");
    // A machine without tshark skips the case instead of failing it.
    if (tshark.empty())
        GTEST_SKIP() << "tshark is not installed: the dissector is not tested";
    ScratchDir dir;
    const std::string capture = dir.file("capture.pcap");
    ASSERT_TRUE(GetParam().make(dir, capture)) << "the capture could not be made";
    const Dissected shown = dissect(tshark, capture, GetParam().checks & kTwoPasses);
    // A problem ends the test before any comparison, whose failures would otherwise only repeat
    // it.
    ASSERT_EQ(shown.problem, "");
    const Verdicts told = tell(capture);
    ASSERT_EQ(told.problem, "");
    // Two empty lists would agree with each other, so a capture that holds too few exchanges must
    // fail here.
    ASSERT_GE(told.exchanges.size(), GetParam().exchanges) << "exchanges in the capture";
    expectSameVerdicts(shown, told);
    if (!(GetParam().checks & kReplay))
        return;
    // Each device is replayed on its own, with retries counted from its own failures. The device
    // is named to talven-host only where the capture holds more than one.
    std::set<std::string> devices;
    for (const Told &t : told.exchanges)
        devices.insert(t.device);
    for (const std::string &device : devices) {
        std::vector<Told> ofDevice;
        for (const Told &t : told.exchanges)
            if (t.device == device)
                ofDevice.push_back(t);
        expectSameScans(
            shown, ofDevice,
            replayedScans(dir, capture, devices.size() > 1 ? device : "", retriesFor(ofDevice)));
    }
}

// A session of talven-host with its built-in simulator, recorded.
MakeCapture recorded(const std::vector<std::string> &options)
{
    // The options are copied into the function, because it runs long after this call has returned.
    return [options](const ScratchDir &, const std::string &path) {
        std::vector<std::string> arguments = {"--sim-scan-period", "0", "--timeout", "300",
                                              "--record",          path};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = testsupport::runHost(arguments, kRunMs);
        // The exit code is left out on purpose: a session with a fault may end in an error and
        // still leave the capture wanted. It must only finish in time and have written something.
        return run.inTime && !fileText(path).empty();
    };
}

// Failures in a row are paused between, from 0.1 s doubling: allow no more
// than the fault needs.
MakeCapture withFault(const std::string &fault, int every, int scans, int retries = 3)
{
    // Most cases inject the fault every second time, so good and bad exchanges alternate within
    // one capture.
    return recorded({"--sim-fault", fault, "--sim-fault-every", std::to_string(every), "--scans",
                     std::to_string(scans), "--retries", std::to_string(retries)});
}

wire::Scan scanNumber(uint32_t n)
{
    wire::Scan scan;
    scan.timestamp = 1000 + n;
    // Each value tells its step and scan: step 3 is 513 in scan 1 and 523 in scan 2, so a shifted
    // step or a swapped scan shows. Every 50th step gets a small number from 0 to 6 instead, 1 at
    // step 50 and 2 at step 100.
    for (int step = 0; step < wire::kSteps; ++step)
        scan.distances.push_back(step % 50 == 0 ? step % 7
                                                : 500 + n * 10 + static_cast<uint32_t>(step));
    return scan;
}

std::string replyOf(uint32_t n) { return wire::encodeReply(scanNumber(n)); }

// `scans` scans on one connection, each reply in segments of `segment`
// bytes, then the host closes.
ForgedConnection scansOn(const std::string &host, const std::string &device, uint32_t scans = 2,
                         std::size_t segment = 1300, uint16_t hostPort = 40000)
{
    // Request n goes out at n tenths of a second and its reply 0.02 s later, so the keys of one
    // host stay distinct. With two scans the host closes at 0.5.
    ForgedConnection connection(host, hostPort, device, 10940);
    connection.connect(0);
    for (uint32_t n = 1; n <= scans; ++n) {
        connection.hostSends(n * 0.1, scan::kScanRequest);
        connection.deviceSends(n * 0.1 + 0.02, replyOf(n), segment);
    }
    connection.hostCloses(scans * 0.1 + 0.3);
    return connection;
}

MakeCapture forged(int linkType, const std::function<std::vector<ForgedPacket>()> &packets)
{
    // The packets are made only when the case runs, not while the table of cases is being set up.
    return [linkType, packets](const ScratchDir &, const std::string &path) {
        return writeCapture(path, linkType, packets());
    };
}

MakeCapture framed(int linkType, const std::string &host, const std::string &device)
{
    return forged(linkType, [host, device] { return scansOn(host, device).packets; });
}

// Each damaged reply of the table after its request on one connection,
// the next request ending it; or each on a connection of its own that the
// range finder closes after it.
std::vector<ForgedPacket> damagedReplies(bool closeEach)
{
    std::vector<ForgedPacket> packets;
    ForgedConnection shared("192.0.2.1", 40000, "192.0.2.10", 10940);
    shared.connect(0);
    double time = 0;
    // Each closed connection gets a port of its own, apart from the shared one's 40000, so that it
    // is a separate stream.
    uint16_t port = 41000;
    for (const reply_damage::Damage &damage : reply_damage::table()) {
        // Starts from a good reply each time, so damages do not add up.
        std::string reply = reply_damage::goodReply();
        damage.apply(&reply);
        ForgedConnection own("192.0.2.1", port++, "192.0.2.10", 10940);
        ForgedConnection &c = closeEach ? own : shared;
        // Time moves on inside the calls and never back, which gives every request a key of its
        // own. On the shared connection the requests come at 0.1, 0.21, 0.32 and so on.
        if (closeEach)
            c.connect(time += 0.1);
        c.hostSends(time += 0.1, scan::kScanRequest);
        c.deviceSends(time += 0.01, reply, 700);
        if (closeEach) {
            c.deviceCloses(time += 0.01);
            c.hostCloses(time += 0.01);
            packets.insert(packets.end(), c.packets.begin(), c.packets.end());
        }
    }
    if (!closeEach) {
        // No request follows the last reply, so the close has to end it.
        shared.hostCloses(time + 0.1);
        packets = shared.packets;
    }
    return packets;
}

// The reader's odd captures of the field, forged.
std::vector<ForgedPacket> begunMidSession()
{
    // No handshake: the tail of a reply first, then three exchanges.
    ForgedConnection c("192.0.2.1", 43266, "192.0.2.10", 5301);
    // The first bytes come from the range finder and belong to no request in the capture.
    c.deviceSends(0.0, replyOf(9).substr(1500));
    for (uint32_t n = 1; n <= 3; ++n) {
        c.hostSends(n * 0.1, scan::kScanRequest);
        c.deviceSends(n * 0.1 + 0.02, replyOf(n), 1000);
    }
    c.hostCloses(0.5);
    return c.packets;
}

std::vector<ForgedPacket> begunAtAnEcho()
{
    // A reply whose echo comes alone, before anything of the host's: its
    // side shows by the status line that follows.
    ForgedConnection c("192.0.2.1", 43266, "192.0.2.10", 5301);
    c.deviceSends(0.0, replyOf(9).substr(0, 16));
    c.deviceSends(0.01, replyOf(9).substr(16));
    for (uint32_t n = 1; n <= 2; ++n) {
        c.hostSends(n * 0.1, scan::kScanRequest);
        // Segments of 16 bytes make each later reply begin with a segment of just its echo too.
        c.deviceSends(n * 0.1 + 0.02, replyOf(n), 16);
    }
    c.hostCloses(0.5);
    return c.packets;
}

std::vector<ForgedPacket> twoRangeFinders()
{
    std::vector<ForgedPacket> packets = scansOn("192.0.2.1", "192.0.2.20").packets;
    // Both sessions send requests at the same times, and only the host in the key keeps them
    // apart. One has two scans and the other three, so mixing up the devices also shows in the
    // count.
    const ForgedConnection second = scansOn("192.0.2.2", "192.0.2.30", 3, 900, 40001);
    packets.insert(packets.end(), second.packets.begin(), second.packets.end());
    return packets;
}

std::vector<ForgedPacket> oneSegmentLost()
{
    // Reply 2 of 4 loses its middle segment (3 packets connect, 4 each exchange).
    std::vector<ForgedPacket> packets = scansOn("192.0.2.1", "192.0.2.10", 4, 1000).packets;
    // Counted from 0: packets 0 to 2 connect, 3 to 6 are the first exchange, 7 is the second
    // request and 8 to 10 its reply, so 9 is the middle segment.
    packets.erase(packets.begin() + 3 + 4 + 2);
    return packets;
}

std::vector<ForgedPacket> segmentsRetransmitted()
{
    // The first reply's first segment again after its second, the request twice.
    std::vector<ForgedPacket> packets = scansOn("192.0.2.1", "192.0.2.10").packets;
    // Copies, since the insertions move the packets. The later position is filled first so that it
    // does not shift the earlier one; the order then is request, request, segment 1, segment 2,
    // segment 1.
    const ForgedPacket segment = packets[4], request = packets[3];
    packets.insert(packets.begin() + 6, segment);
    packets.insert(packets.begin() + 4, request);
    return packets;
}

// A single scan is enough, as every byte of its reply is a packet.
std::vector<ForgedPacket> dribbled() { return scansOn("192.0.2.1", "192.0.2.10", 1, 1).packets; }

std::vector<ForgedPacket> bytesAfterTheAnswer()
{
    ForgedConnection c("192.0.2.1", 40000, "192.0.2.10", 10940);
    c.connect(0.0);
    c.hostSends(0.1, scan::kScanRequest);
    // A whole good reply with four bytes behind it: both sides must agree on the count of these as
    // well as on the verdict.
    c.deviceSends(0.12, replyOf(1) + "JUNK");
    c.hostCloses(0.5);
    return c.packets;
}

bool pcapng(const ScratchDir &dir, const std::string &path)
{
    // Written in the classic format first and then converted by editcap. If either step fails the
    // case fails; it is not skipped as for a missing tshark.
    const std::string pcap = dir.file("ethernet.pcap");
    return writeCapture(pcap, DLT_EN10MB, scansOn("192.0.2.1", "192.0.2.10").packets) &&
           runTool(programPath("editcap"), {"-F", "pcapng", pcap, path}, kRunMs).exitCode == 0;
}

// The third value selects the checks: without one only the replay is added, and 0 leaves it out
// for the damaged replies, whose verdicts alone are compared. FaultRefuse asks for no minimum of
// exchanges, because a refused connection need carry no request.
const Case kCases[] = {
    {"SceneRoom", recorded({"--scans", "3"})},
    {"SceneOpenDoor", recorded({"--scans", "3", "--sim-scene", "open-door"})},
    {"FaultStall", withFault("stall", 2, 4), kReplay | kTwoPasses},
    {"FaultShort", withFault("short", 2, 4), kReplay | kTwoPasses},
    {"FaultGarble", withFault("garble", 2, 4)},
    {"FaultErrorStatus", withFault("error-status", 2, 4)},
    {"FaultDrip", withFault("drip", 2, 3)},
    {"FaultSplit", withFault("split", 1, 3)},
    {"FaultRefuse", withFault("refuse", 1, 1, 2), kReplay, 0},
    {"FaultCycle", withFault("cycle", 2, 14)},
    {"EthernetV4", framed(DLT_EN10MB, "192.0.2.1", "192.0.2.10")},
    {"EthernetV6", framed(DLT_EN10MB, "2001:db8::1", "2001:db8::10")},
    {"CookedV1", framed(DLT_LINUX_SLL, "192.0.2.1", "192.0.2.10")},
    {"CookedV2V4", framed(DLT_LINUX_SLL2, "192.0.2.1", "192.0.2.10")},
    {"CookedV2V6", framed(DLT_LINUX_SLL2, "2001:db8::1", "2001:db8::10")},
    {"RawV6", framed(DLT_RAW, "2001:db8::1", "2001:db8::10")},
    {"Pcapng", pcapng},
    {"BegunMidSession", forged(DLT_EN10MB, begunMidSession)},
    // In one pass its first frame has been shown as the host's request.
    {"BegunAtAnEcho", forged(DLT_EN10MB, begunAtAnEcho), kReplay | kTwoPasses},
    {"TwoRangeFinders", forged(DLT_EN10MB, twoRangeFinders)},
    {"OneSegmentLost", forged(DLT_EN10MB, oneSegmentLost), kReplay | kTwoPasses},
    {"SegmentsRetransmitted", forged(DLT_EN10MB, segmentsRetransmitted), kReplay | kTwoPasses},
    {"ReplyDribbledByteByByte", forged(DLT_EN10MB, dribbled), kReplay | kTwoPasses},
    {"BytesAfterTheAnswer", forged(DLT_EN10MB, bytesAfterTheAnswer)},
    {"DamagedRepliesOnOneConnection", forged(DLT_EN10MB, [] { return damagedReplies(false); }), 0},
    {"DamagedRepliesEachClosed", forged(DLT_EN10MB, [] { return damagedReplies(true); }), 0},
    {"DamagedRepliesInTwoPasses", forged(DLT_EN10MB, [] { return damagedReplies(false); }),
     kTwoPasses},
};

INSTANTIATE_TEST_SUITE_P(Captures, Dissector, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // Becomes part of the test's name, so each case needs a unique one
                             // made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

} // namespace
