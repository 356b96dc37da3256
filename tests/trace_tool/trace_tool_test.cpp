// SPDX-License-Identifier: MIT
// talven-trace on traces of real talven-host runs against its built-in
// simulator, the trace build loaded from a site folder: the replay on the
// ordinary library matches call for call, one reply byte changed is named
// at its DataCom, each failure of a cycling-fault run shows in the trace,
// and the capture made of a trace serves the same scans again.
#include "trace_tool_runs.h"

#include "trace/trace_format.h"
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>

using testsupport::contains;
using testsupport::ToolRun;

namespace {

std::string hexBytes(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<nlohmann::json> recordsOf(const std::string &trace, const std::string &kind)
{
    std::vector<nlohmann::json> found;
    for (const nlohmann::json &line : jsonLines(runTrace({"calls", trace, "--json"}).out))
        if (line["kind"] == kind)
            found.push_back(line);
    return found;
}

// Changes one byte of a DataCom's kept reply, and its check values as the
// recorder would have written them, so that the reader takes the record:
// its register check, made of the reply as it came, stays.
void changeReplyByte(const std::string &trace, uint64_t position, uint32_t index)
{
    using namespace tracefile;
    std::fstream file(trace, std::ios::binary | std::ios::in | std::ios::out);
    unsigned char header[kHeaderBytes];
    file.read(reinterpret_cast<char *>(header), sizeof header);
    const uint64_t at = kHeaderBytes + position % load64(header + kRingBytesAt);
    std::vector<unsigned char> record(kDataComBytes);
    file.seekg(static_cast<std::streamoff>(at));
    file.read(reinterpret_cast<char *>(record.data()), kDataComBytes);
    const uint32_t kept = load32(record.data() + kKeptBytesAt);
    ASSERT_GT(kept, index);
    record.resize(kDataComBytes + kept);
    file.read(reinterpret_cast<char *>(record.data() + kDataComBytes), kept);
    record[kDataComBytes + index] ^= 0x01;
    store32(record.data() + kReplyCheckAt, checkValue(record.data() + kDataComBytes, kept));
    store32(record.data() + kCheckAt, recordCheck(record.data(), kDataComBytes));
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char *>(record.data()),
               static_cast<std::streamsize>(record.size()));
    ASSERT_TRUE(file.good());
}

TEST(TraceReplay, AHostRunReplaysOnTheOrdinaryLibraryCallForCall)
{
    TraceToolSite site;
    const ToolRun host = runTracedHost(site, {"--scans", "3", "--sim-scan-period", "0"});
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const std::string trace = site.trace();
    // The ordinary library the replay loads by default: the build's.
    const ToolRun replay = runTrace({"replay", trace});
    EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
    EXPECT_TRUE(contains(replay.out, "against " + std::string(TALVEN_LIBRARY_FILE))) << replay.out;
    EXPECT_TRUE(contains(replay.out, "all 9 calls matched: 3 frames offered")) << replay.out;

    const ToolRun summary = runTrace({"summary", trace});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    for (const char *line : {"exchanges: 3 replied, 0 given up", "call order: as documented",
                             "replies shorter than asked: none", "end: the library was unloaded"})
        EXPECT_TRUE(contains(summary.out, line)) << line << "\nin:\n" << summary.out;
}

// After a site's swap, the trace build sits where the ordinary library is
// looked for: the replay refuses it before calling it, and so writes no
// trace of its own beside the site's.
TEST(TraceReplay, RefusesTheTraceBuildAsTheLibraryAndWritesNoTraceOfItsOwn)
{
    TraceToolSite site;
    ASSERT_EQ(runTracedHost(site, {"--scans", "2", "--sim-scan-period", "0"}).exitCode, 0);
    const std::string trace = site.trace();
    const ToolRun replay = runTrace({"replay", trace, "--library", site.library()});
    EXPECT_EQ(replay.exitCode, 5) << replay.out << replay.err;
    EXPECT_TRUE(contains(replay.err, " is the trace build of the library")) << replay.err;
    EXPECT_EQ(site.trace(), trace) << "the one trace, the host's";
    std::error_code error;
    int statuses = 0;
    for (const auto &entry : std::filesystem::directory_iterator(site.folder(), error))
        statuses += entry.path().string().find(".status.txt") != std::string::npos;
    EXPECT_EQ(statuses, 1);
}

// The loader's words about a library of another build name the program
// that loads it, here talven-trace.
TEST(TraceReplay, SaysWhichTalvenTraceLoadsALibraryOfAnotherBuild)
{
    testsupport::ScratchDir dir;
    TraceToolSite site;
    ASSERT_EQ(runTracedHost(site, {"--scans", "1", "--sim-scan-period", "0"}).exitCode, 0);
    const bool host64 = sizeof(void *) == 8;
    const std::pair<std::string, std::string> libraries[] = {
        {std::string("\x7f"
                     "ELF") +
             (host64 ? '\x01' : '\x02'),
         host64 ? " is a 32-bit library and this talven-trace is 64-bit; use the talven-trace of a "
                  "32-bit build (the x86 flavour: build/x86/bin/talven-trace)"
                : " is a 64-bit library and this talven-trace is 32-bit; use the talven-trace of a "
                  "64-bit build"},
        {"MZ", " is a Windows DLL; load it with the Windows talven-trace.exe"}};
    for (const auto &[head, message] : libraries) {
        const std::string path = dir.file("library.so");
        std::ofstream(path, std::ios::binary) << head << std::string(60, '\0');
        const ToolRun replay = runTrace({"replay", site.trace(), "--library", path});
        EXPECT_EQ(replay.exitCode, 5) << replay.err;
        EXPECT_TRUE(contains(replay.err, path + message)) << replay.err;
        EXPECT_FALSE(contains(replay.err, "talven-host")) << replay.err;
    }
}

TEST(TraceReplay, OneReplyByteChangedIsNamedAtItsDataCom)
{
    TraceToolSite site;
    ASSERT_EQ(runTracedHost(site, {"--scans", "3", "--sim-scan-period", "0"}).exitCode, 0);
    const std::string trace = site.trace();
    const std::vector<nlohmann::json> dataComs = recordsOf(trace, "DataCom");
    ASSERT_EQ(dataComs.size(), 3u);
    const uint64_t position = dataComs[1]["position"];
    changeReplyByte(trace, position, 100);

    const ToolRun replay = runTrace({"replay", trace});
    EXPECT_EQ(replay.exitCode, 1) << replay.out << replay.err;
    // Settings 3, then ComCommunication, DataCom, ComCommunication, DataCom.
    EXPECT_TRUE(contains(replay.out, "differs at call 7, "));
    EXPECT_TRUE(contains(replay.out, "position " + std::to_string(position) +
                                         "): DataCom: the registers' check value"))
        << replay.out;
    EXPECT_TRUE(contains(replay.out, "the 6 calls before it matched")) << replay.out;
}

// How each exchange of a trace ended, from its JSON Lines.
struct Outcomes {
    int scans = 0, givenUp = 0, faultyReplies = 0, deviceErrors = 0;
};

Outcomes outcomesOf(const std::string &trace)
{
    Outcomes outcomes;
    bool pending = false;
    for (const nlohmann::json &line : jsonLines(runTrace({"calls", trace, "--json"}).out)) {
        const std::string kind = line["kind"];
        if ((kind == "ComCommunication" || kind == "Unload") && pending)
            ++outcomes.givenUp;
        if (kind == "ComCommunication" || kind == "Unload")
            pending = kind == "ComCommunication";
        if (kind != "DataCom" || !pending)
            continue;
        pending = false;
        const wire::DecodeStatus status =
            wire::decodeReply(hexBytes(line.value("reply", std::string()))).status;
        outcomes.scans += status == wire::DecodeStatus::Ok;
        outcomes.faultyReplies += status != wire::DecodeStatus::Ok;
        outcomes.deviceErrors += status == wire::DecodeStatus::DeviceError;
    }
    return outcomes;
}

TEST(TraceReplay, EachFailureOfACyclingFaultRunIsAnExchangeGivenUpOrItsFaultyReply)
{
    TraceToolSite site;
    // Every fault mode in turn; a 1 s timeout, so that a dripped reply
    // arrives whole on a loaded machine.
    const ToolRun host = runTracedHost(site, {"--scans", "3", "--sim-fault", "cycle", "--timeout",
                                              "1000", "--retries", "20", "--sim-scan-period", "0"});
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const std::string trace = site.trace();
    const Outcomes outcomes = outcomesOf(trace);
    EXPECT_EQ(outcomes.scans, host.summary["scans_done"].toInt());
    EXPECT_EQ(outcomes.givenUp + outcomes.faultyReplies, host.summary["scans_failed"].toInt());
    EXPECT_EQ(outcomes.deviceErrors,
              host.summary["failures"].toObject()["device_error_status"].toInt());
    EXPECT_GT(outcomes.givenUp, 0);
    EXPECT_GT(outcomes.faultyReplies, outcomes.deviceErrors); // the garbled ones

    const ToolRun summary = runTrace({"summary", trace});
    EXPECT_TRUE(contains(summary.out, "given up (a ComCommunication with no DataCom after it)"));
    EXPECT_TRUE(contains(summary.out, ", " + std::to_string(outcomes.givenUp) + " given up"))
        << summary.out;
    // The error answers are shorter than the scan asked for.
    EXPECT_TRUE(contains(summary.out, "replies shorter than asked: " +
                                          std::to_string(outcomes.deviceErrors) + ", the first"))
        << summary.out;
    const ToolRun replay = runTrace({"replay", trace});
    EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
}

#ifdef TRACE_TOOL_CAPTURE
TEST(TraceCapture, ServedByTheSimulatorsReplayGivesTheSameScans)
{
    TraceToolSite site;
    const std::string recorded = site.file("recorded.csv"), replayed = site.file("replayed.csv");
    ASSERT_EQ(runTracedHost(site, {"--scans", "3", "--sim-scan-period", "0", "--csv-all", recorded})
                  .exitCode,
              0);
    const std::string capture = site.file("trace.pcap");
    const ToolRun converted = runTrace({"capture", site.trace(), capture});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_TRUE(contains(converted.out, "3 exchanges with their replies")) << converted.out;

    testsupport::Simulator simulator(
        {"--bind", "127.0.0.1", "--port", "0", "--replay", capture, "--replay-pacing", "unpaced"});
    ASSERT_FALSE(simulator.device().empty()) << simulator.greeting();
    const ToolRun host = testsupport::runHost(
        {"--device", simulator.device(), "--scans", "3", "--csv-all", replayed}, 60000);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_FALSE(testsupport::fileText(recorded).empty());
    EXPECT_EQ(testsupport::fileText(replayed), testsupport::fileText(recorded));
    // A pcapng that libpcap (tcpdump, Wireshark) reads as any other.
    const ToolRun tcpdump =
        testsupport::runTool("/bin/sh", {"-c", "tcpdump -r \"$0\" -n", capture}, 60000);
    if (tcpdump.exitCode != 127) { // where tcpdump is installed
        EXPECT_EQ(tcpdump.exitCode, 0) << tcpdump.err;
        EXPECT_EQ(testsupport::occurrences(tcpdump.out, "> 127.0.0.1.10001: Flags [P.]"), 3)
            << tcpdump.out;
    }
}

// A site's run under a fault, as the bench sees it through the capture of
// its trace: the same scans and failures, whatever connections the
// bench's host opens (after an invalid reply it reconnects, while the
// capture keeps the site's exchanges on one connection). An exchange the
// site's host gave up comes back as one that gets no answer: the trace
// does not say why it was given up.
struct SiteFault {
    const char *mode;
    bool sameKinds; // no exchange given up: the same kinds of failure
};

void PrintTo(const SiteFault &fault, std::ostream *out) { *out << fault.mode; }

class SiteFaults : public ::testing::TestWithParam<SiteFault> {};

TEST_P(SiteFaults, ComeBackOnTheBenchFromTheTracesCapture)
{
    TraceToolSite site;
    const std::vector<std::string> run{"--scans", "8", "--timeout", "300", "--retries", "3"};
    std::vector<std::string> onSite = run;
    onSite.insert(onSite.end(), {"--sim-scan-period", "0", "--sim-fault", GetParam().mode,
                                 "--sim-fault-every", "3"});
    const ToolRun original = runTracedHost(site, onSite);
    ASSERT_EQ(original.summary["scans_failed"].toInt(), 3) << original.err;
    const std::string capture = site.file("site.pcapng");
    ASSERT_EQ(runTrace({"capture", site.trace(), capture}).exitCode, 0);

    testsupport::Simulator simulator(
        {"--bind", "127.0.0.1", "--port", "0", "--replay", capture, "--replay-pacing", "unpaced"});
    ASSERT_FALSE(simulator.device().empty()) << simulator.greeting();
    std::vector<std::string> onBench = run;
    onBench.insert(onBench.end(), {"--device", simulator.device()});
    const ToolRun bench = testsupport::runHost(onBench, 60000);
    for (const char *key : {"scans_done", "scans_failed", "exit_code"})
        EXPECT_EQ(bench.summary[key], original.summary[key]) << key << "\n" << bench.err;
    if (GetParam().sameKinds) {
        EXPECT_EQ(bench.summary["failures"], original.summary["failures"]) << bench.err;
    }
    EXPECT_TRUE(contains(simulator.stop().err, "was made by talven-trace capture"));
}

INSTANTIATE_TEST_SUITE_P(Modes, SiteFaults,
                         ::testing::Values(SiteFault{"garble", true},
                                           SiteFault{"error-status", true},
                                           SiteFault{"cycle", false}, SiteFault{"short", false}),
                         [](const ::testing::TestParamInfo<SiteFault> &info) {
                             std::string name = info.param.mode;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });
#endif

} // namespace
