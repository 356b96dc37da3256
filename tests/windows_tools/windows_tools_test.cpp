// talven-host.exe, rangefinder-sim.exe and talven-trace.exe from the
// unpack-and-run folder, run as a Windows user runs them (under Wine here),
// the Linux tools talking to them over TCP on 127.0.0.1, and the Linux
// talven-trace reading what the Windows host traced.
#include "scratch_dir.h"
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::contains;
using testsupport::fileText;
using testsupport::runHost;
using testsupport::runTool;
using testsupport::ScratchDir;
using testsupport::Simulator;
using testsupport::ToolRun;

constexpr int kRunMs = 60000;

const std::string kWindowsHost = WINDOWS_TOOLS_DIR "/talven-host.exe";
const std::string kWindowsSimulator = WINDOWS_TOOLS_DIR "/rangefinder-sim.exe";
const std::string kWindowsDll = WINDOWS_TOOLS_DIR "/TALVEN_TCP.dll";
const std::string kWindowsTraceTool = WINDOWS_TOOLS_DIR "/talven-trace.exe";

// Windows programs end their lines in CR LF on standard output.
std::string withoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

int matchingLines(const std::string &text, const std::regex &pattern)
{
    int count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        count += std::regex_match(line, pattern) ? 1 : 0;
    return count;
}

// The README's first Windows command: no arguments, the DLL beside it, the
// built-in simulator at a real range finder's pace, and the plot.
TEST(WindowsHost, WithoutArgumentsTakesTenScansAndWritesThePlot)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const ToolRun host = runTool(kWindowsHost, {}, kRunMs, dir.path());
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const std::string out = withoutCarriageReturns(host.out);
    EXPECT_EQ(matchingLines(
                  out, std::regex("scan [0-9]+: exchange [0-9.]+ ms, timestamp [0-9]+ ms, "
                                  "[0-9]+/761 valid steps, nearest [0-9]+ mm, median [0-9]+ mm, "
                                  "farthest [0-9]+ mm")),
              10)
        << out;
    EXPECT_TRUE(contains(out, "10 scans done, 0 failed")) << out;
    EXPECT_TRUE(contains(host.err, "TALVEN_TCP.dll"))
        << "it names the library it loaded: " << host.err;
    EXPECT_EQ(fileText(dir.file("scan.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// Each program lists its options, those of captures too, and says which
// of them this build cannot serve.
TEST(WindowsTools, HelpSaysWhatTheWindowsBuildLeavesOut)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {kWindowsHost,
         {"--record, --sim-replay and --sim-replay-device: the Windows build has no capture "
          "support",
          "--view: not in this build", "--plot FILE", "--sim-replay-device ADDRESS:PORT"}},
        {kWindowsSimulator,
         {"--replay and --list: the Windows build has no capture support",
          "--replay-device ADDRESS:PORT"}},
    };
    for (const auto &program : expected) {
        const ToolRun run = runTool(program.first, {"--help"}, kRunMs);
        ASSERT_TRUE(run.inTime) << program.first;
        EXPECT_EQ(run.exitCode, 0) << program.first << ": " << run.err;
        const std::string help = withoutCarriageReturns(run.out);
        for (const std::string &part : program.second)
            EXPECT_TRUE(contains(help, part)) << "missing: " << part << "\nin:\n" << help;
    }
}

// The Windows host checks its outputs before the first scan as the Linux
// one does: a read-only file, and one file named in two cases, are refused
// with exit 2 and left as they were; a run that replaces files leaves no
// temporary file beside them.
TEST(WindowsHost, ChecksItsOutputsFirstAndLeavesNoTemporaryFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string readOnly = dir.file("read-only.csv");
    std::ofstream(readOnly) << "old\n";
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const ToolRun refused = runTool(kWindowsHost, {"--csv", readOnly, "--plot", ""}, kRunMs);
    ASSERT_TRUE(refused.inTime);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_TRUE(contains(refused.err, "it is read-only")) << refused.err;
    EXPECT_EQ(fileText(readOnly), "old\n");

    const ToolRun twoCases = runTool(
        kWindowsHost, {"--csv", dir.file("LAST.csv"), "--dump", dir.file("last.csv"), "--plot", ""},
        kRunMs);
    ASSERT_TRUE(twoCases.inTime);
    EXPECT_EQ(twoCases.exitCode, 2) << twoCases.err;
    EXPECT_TRUE(contains(twoCases.err, "are one file")) << twoCases.err;

    const ToolRun written = runTool(kWindowsHost,
                                    {"--scans", "1", "--sim-scan-period", "0", "--csv",
                                     dir.file("last.csv"), "--plot", dir.file("scan.png")},
                                    kRunMs);
    ASSERT_TRUE(written.inTime);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"last.csv", "read-only.csv", "scan.png"}));
}

// /? as a Windows user asks for the help, not expanded as a wildcard.
TEST(WindowsTools, TakeSlashQuestionMarkForHelp)
{
    for (const std::string &program : {kWindowsHost, kWindowsSimulator, kWindowsTraceTool}) {
        const ToolRun asked = runTool(program, {"/?"}, kRunMs);
        ASSERT_TRUE(asked.inTime) << program;
        EXPECT_EQ(asked.exitCode, 0) << program << ": " << asked.err;
        EXPECT_TRUE(contains(withoutCarriageReturns(asked.out), "this text (also -h or /?)"))
            << program << ": " << asked.out;
    }
}

// The truth lines without their scan numbers: a faulted request takes a
// number of its own in the simulator, not in the host.
std::vector<std::string> scansOf(const std::string &lines)
{
    std::vector<std::string> scans;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        scans.push_back(line.substr(line.find(' ') + 1));
    return scans;
}

// The Linux host against the Windows simulator: scans that arrive as the
// simulator sent them, then the device error status of its fault mode.
TEST(WindowsSimulator, AnswersTheLinuxHostAndInjectsItsFaults)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string truth = dir.file("truth.txt");
    const std::string dump = dir.file("dump.txt");
    Simulator simulator({"--port", "0", "--scan-period", "0", "--truth", truth, "--fault",
                         "error-status", "--fault-every", "4"},
                        kWindowsSimulator);
    ASSERT_FALSE(simulator.device().empty()) << "it said: " << simulator.greeting();

    const ToolRun scans =
        runHost({"--device", simulator.device(), "--scans", "5", "--dump", dump}, kRunMs);
    ASSERT_TRUE(scans.inTime);
    ASSERT_EQ(scans.exitCode, 0) << scans.err;
    EXPECT_EQ(scans.summary["scans_done"].toInt(), 5);
    EXPECT_EQ(scans.summary["failures"].toObject()["device_error_status"].toInt(), 1) << scans.err;
    EXPECT_EQ(scansOf(fileText(dump)), scansOf(fileText(truth)));

    // The requests go on from 7: the 8th gets the error status, and with
    // one retry that first failure ends the run.
    const ToolRun fault =
        runHost({"--device", simulator.device(), "--scans", "0", "--retries", "1"}, kRunMs);
    ASSERT_TRUE(fault.inTime);
    EXPECT_EQ(fault.exitCode, 7) << fault.err;
    EXPECT_TRUE(contains(fault.err, "device error status \"50\"")) << fault.err;
}

struct OtherBuild {
    const char *name;
    std::string host;
    std::string library;
    const char *message;
};

void PrintTo(const OtherBuild &build, std::ostream *out) { *out << build.name; }

class LibraryOfTheOtherPlatform : public ::testing::TestWithParam<OtherBuild> {};

TEST_P(LibraryOfTheOtherPlatform, ExitsWithCode3AndNamesTheBuildToUse)
{
    const ToolRun host =
        runTool(GetParam().host, {"--library", GetParam().library, "--plot", ""}, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 3) << host.err;
    EXPECT_TRUE(contains(host.err, GetParam().message)) << host.err;
}

INSTANTIATE_TEST_SUITE_P(
    Builds, LibraryOfTheOtherPlatform,
    ::testing::Values(
        OtherBuild{"WindowsHostLinuxLibrary", kWindowsHost, LINUX_LIBRARY_FILE,
                   "is a Linux library; load it with the Linux talven-host, and give this "
                   "talven-host.exe the TALVEN_TCP.dll of the win32 build"},
        OtherBuild{"LinuxHostWindowsDll", TALVEN_HOST_EXE, kWindowsDll,
                   "is a Windows DLL; load it with the Windows talven-host.exe"}),
    [](const ::testing::TestParamInfo<OtherBuild> &info) { return std::string(info.param.name); });

// The one trace file in `folder`; empty if there is none.
std::string traceIn(const std::string &folder)
{
    std::string found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".trace") == 0)
                found = folder + "/" + name;
        }
        closedir(dir);
    }
    return found;
}

// The trace DLL swapped in beside its settings as on a site: the Windows
// host's trace reads and replays on Linux, 32-bit Windows addresses and
// all, as a Linux one does, and so with talven-trace.exe on the DLL beside it.
TEST(WindowsTrace, TheWindowsHostsTraceReplaysOnLinuxAndOnWindows)
{
    if (!*WINDOWS_TRACE_DLL)
        GTEST_SKIP() << "no trace DLL given (TALVEN_WINDOWS_TRACE_DLL)";
    ScratchDir site;
    ASSERT_TRUE(site.valid());
    const std::string dll = site.file("TALVEN_TCP.dll");
    std::ofstream(dll, std::ios::binary)
        << std::ifstream(WINDOWS_TRACE_DLL, std::ios::binary).rdbuf();
    std::ofstream(site.file("TALVEN_TCP.trace.ini"), std::ios::binary) << "ring_size = 256K\n";
    const ToolRun host = runTool(
        kWindowsHost,
        {"--library", dll, "--scans", "3", "--sim-scan-period", "0", "--plot", "", "--quiet"},
        kRunMs);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const std::string trace = traceIn(site.path());
    ASSERT_FALSE(trace.empty()) << "no trace in " << site.path();

    const ToolRun summary = runTool(LINUX_TRACE_TOOL, {"summary", trace}, kRunMs);
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_TRUE(contains(summary.out, ", 32-bit Windows, ")) << summary.out;
    EXPECT_TRUE(contains(summary.out, "exchanges: 3 replied, 0 given up")) << summary.out;
    for (const std::string &tool : {std::string(LINUX_TRACE_TOOL), kWindowsTraceTool}) {
        const ToolRun replay = runTool(tool, {"replay", trace}, kRunMs);
        EXPECT_EQ(replay.exitCode, 0) << tool << ": " << replay.out << replay.err;
        EXPECT_TRUE(
            contains(withoutCarriageReturns(replay.out), "all 9 calls matched: 3 frames offered"))
            << tool << ": " << replay.out;
    }
}

} // namespace
