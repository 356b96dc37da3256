// SPDX-License-Identifier: MIT
// talven-host.exe, rangefinder-sim.exe and talven-trace.exe from the
// unpack-and-run folder, run as a Windows user runs them (under Wine here),
// the Linux tools talking to them over TCP on 127.0.0.1, and the Linux
// talven-trace reading what the Windows host traced.
#include "scratch_dir.h"
#include "silent_listener.h"
#include "tool_runs.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::ChildProcess;
using testsupport::contains;
using testsupport::fileText;
using testsupport::runHost;
using testsupport::runTool;
using testsupport::ScratchDir;
using testsupport::SilentListener;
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
          "\n  --view ", "--plot FILE", "--plot-size WIDTHxHEIGHT",
          "--sim-replay-device ADDRESS:PORT"}},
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
        EXPECT_FALSE(contains(help, "not in this build")) << help;
    }
}

// A Windows process without a desktop (a service; Wine without a display,
// as here) cannot show the window: it says so at once, with exit code 2
// and the summary, as the Linux host does without a display.
TEST(WindowsHost, ViewWithoutADesktopIsRefusedAtOnce)
{
    const ToolRun host = runTool(kWindowsHost, {"--view", "--json", "--plot", ""}, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 2) << host.err;
    EXPECT_TRUE(contains(host.err, "--view: no window can open: this process has no desktop"))
        << host.err;
    EXPECT_EQ(
        QJsonDocument::fromJson(QByteArray::fromStdString(host.out)).object()["exit_code"].toInt(),
        2)
        << host.out;
}

// The Windows host checks its outputs before the first scan as the Linux
// one does: a read-only file, and one file named in two cases, are refused
// with exit 2 and left as they were; a run that replaces files leaves no
// temporary file beside them, and removes no file of the user's.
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

    // Files of the user's named like a temporary file stay.
    for (const char *name : {".last.csv.talven-backup", ".last.csv.talven-0000000000000001"})
        std::ofstream(dir.file(name)) << "the user's\n";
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
    EXPECT_EQ(left, (std::vector<std::string>{".last.csv.talven-0000000000000001",
                                              ".last.csv.talven-backup", "last.csv",
                                              "read-only.csv", "scan.png"}));
}

// A PNG read chunk by chunk, from its signature to its IEND chunk, which
// ends the bytes: a CR added before an LF breaks the signature or the walk.
bool isWholePng(const std::string &bytes)
{
    if (bytes.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0)
        return false;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length =
                length << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        const std::string type = bytes.substr(at + 4, 4);
        at += 12 + std::size_t{length};
        if (type == "IEND")
            return at == bytes.size();
    }
    return false;
}

struct StandardOutputCase {
    const char *option;
    // The bytes a file would get: a whole PNG, or text of `lines` lines
    // ending in LF alone.
    int lines;
};

void PrintTo(const StandardOutputCase &c, std::ostream *out) { *out << c.option; }

class StandardOutputOfTheWindowsHost : public ::testing::TestWithParam<StandardOutputCase> {};

// "-" is written in binary, as a file is: no CR before each LF.
TEST_P(StandardOutputOfTheWindowsHost, CarriesTheBytesAFileWould)
{
    const std::string option = GetParam().option;
    std::vector<std::string> arguments{"--scans", "2", "--sim-scan-period", "0", option, "-"};
    if (option != "--plot")
        arguments.push_back("--no-plot");
    const ToolRun host = runTool(kWindowsHost, arguments, kRunMs);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    if (GetParam().lines == 0) {
        EXPECT_TRUE(isWholePng(host.out)) << host.out.size() << " bytes";
        return;
    }
    EXPECT_EQ(host.out.find('\r'), std::string::npos);
    EXPECT_EQ(std::count(host.out.begin(), host.out.end(), '\n'), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Outputs, StandardOutputOfTheWindowsHost,
                         ::testing::Values(StandardOutputCase{"--plot", 0},
                                           StandardOutputCase{"--csv", 1 + 761},
                                           StandardOutputCase{"--csv-all", 1 + 2 * 761},
                                           StandardOutputCase{"--dump", 2}),
                         [](const ::testing::TestParamInfo<StandardOutputCase> &info) {
                             std::string name = info.param.option + 2;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Unpacked into a folder whose name the system code page cannot spell,
// the first command finds its DLL, and files of any name are written under
// their own names, which the JSON summary holds in UTF-8.
TEST(WindowsHost, TakesNamesInAnyScript)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string folder = dir.file("Łukasz ä");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::filesystem::create_directory_symlink(WINDOWS_TOOLS_DIR, folder + "/tools");
    const ToolRun host = runTool(folder + "/tools/talven-host.exe",
                                 {"--scans", "2", "--sim-scan-period", "0", "--json", "--csv",
                                  "Ω-scan.csv", "--dump", "スキャン.txt"},
                                 kRunMs, folder);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const QJsonObject summary =
        QJsonDocument::fromJson(QByteArray::fromStdString(host.out)).object();
    EXPECT_TRUE(
        contains(summary["library"].toString().toStdString(), "\\Łukasz ä\\tools\\TALVEN_TCP.dll"))
        << host.out;
    const QJsonObject written = summary["files_written"].toObject();
    EXPECT_EQ(written["csv"].toString().toStdString(), "Ω-scan.csv") << host.out;
    EXPECT_EQ(written["dump"].toString().toStdString(), "スキャン.txt") << host.out;
    for (const char *name : {"Ω-scan.csv", "スキャン.txt", "scan.png"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + name)) << name;
}

// Ctrl-C while a connection waits for an answer that never comes: the wait
// is shown as it goes and ends at once, not after the whole --timeout.
TEST(WindowsHost, StopDuringAConnectEndsTheAttemptAtOnce)
{
    SilentListener device;
    ASSERT_NE(device.port(), 0);
    const std::string endpoint = "127.0.0.1:" + std::to_string(device.port());
    ChildProcess host;
    ASSERT_TRUE(testsupport::startTool(
        host, kWindowsHost,
        {"--json", "--quiet", "--no-plot", "--device", endpoint, "--timeout", "3600000"}));
    ASSERT_TRUE(
        host.waitForErr("waiting 1.0 s of 3600.0 s for a connection to " + endpoint, kRunMs))
        << host.err();
    host.signal(SIGINT);
    const testsupport::Exit exit = host.waitForExit(10000);
    ASSERT_TRUE(exit.ended) << "still connecting after Ctrl-C";
    EXPECT_EQ(exit.code, 130) << host.err();
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(host.out()))
                    .object()["interrupted"]
                    .toBool())
        << host.out();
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
    const std::string truth = dir.file("Ω-truth.txt");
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

// A port already taken: the reason in words, as on Linux, not a number.
TEST(WindowsSimulator, SaysInWordsWhyItCannotListen)
{
    Simulator taken({"--port", "0"});
    ASSERT_FALSE(taken.device().empty()) << "it said: " << taken.greeting();
    const ToolRun second =
        runTool(kWindowsSimulator, {"--port", taken.device().substr(10)}, kRunMs);
    ASSERT_TRUE(second.inTime);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_TRUE(std::regex_search(second.err,
                                  std::regex("cannot listen on " + taken.device() + ": [A-Za-z]")))
        << second.err;
    EXPECT_FALSE(std::regex_search(second.err, std::regex("error [0-9]"))) << second.err;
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

struct NotALibrary {
    const char *name;
    std::string bytes;
    const char *message;
};

void PrintTo(const NotALibrary &file, std::ostream *out) { *out << file.name; }

// The first bytes of a 64-bit DLL: the DOS header pointing at a PE header
// for x64 (machine 0x8664) with the DLL flag (0x2000).
std::string x64DllHead()
{
    std::string head(512, '\0');
    head.replace(0, 2, "MZ");
    head[0x3c] = 0x40;
    head.replace(0x40, 4, std::string("PE\0\0", 4));
    head[0x44] = 0x64;
    head[0x45] = static_cast<char>(0x86);
    head[0x56] = 0x22;
    head[0x57] = 0x20;
    return head;
}

class FileGivenAsTheLibrary : public ::testing::TestWithParam<NotALibrary> {};

// Not a system message with its %1 left in: what the file is, and what
// to give instead, with exit code 3.
TEST_P(FileGivenAsTheLibrary, IsSaidWhatItIs)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string file = dir.file("TALVEN_TCP.dll");
    std::ofstream(file, std::ios::binary) << GetParam().bytes;
    const ToolRun host = runTool(kWindowsHost, {"--library", file, "--no-plot"}, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 3) << host.err;
    EXPECT_TRUE(contains(host.err, std::string("TALVEN_TCP.dll ") + GetParam().message))
        << host.err;
    EXPECT_FALSE(contains(host.err, "%1")) << host.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileGivenAsTheLibrary,
    ::testing::Values(NotALibrary{"Empty", "", "is an empty file, not a DLL"},
                      NotALibrary{"Text", "TALVEN_TCP.dll\r\n", "is a text file, not a DLL"},
                      NotALibrary{"Dll64", x64DllHead(),
                                  "is a 64-bit DLL; this 32-bit program loads the 32-bit "
                                  "TALVEN_TCP.dll of the win32 build"}),
    [](const ::testing::TestParamInfo<NotALibrary> &info) { return std::string(info.param.name); });

// A DLL that imports one that is nowhere: the tools' TALVEN_TCP.dll with
// its import of libstdc++-6.dll renamed. Windows says only "The specified
// module could not be found"; the loader names the DLL.
TEST(WindowsHost, NamesTheDllThatTheLibraryNeedsAndCannotFind)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    std::ostringstream bytes;
    bytes << std::ifstream(kWindowsDll, std::ios::binary).rdbuf();
    std::string dll = bytes.str();
    const std::string::size_type import = dll.find("libstdc++-6.dll");
    ASSERT_NE(import, std::string::npos);
    dll.replace(import, 15, "libstdc++-9.dll");
    const std::string file = dir.file("TALVEN_TCP.dll");
    std::ofstream(file, std::ios::binary) << dll;
    const ToolRun host = runTool(kWindowsHost, {"--library", file, "--no-plot"}, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 3) << host.err;
    EXPECT_TRUE(contains(host.err, "TALVEN_TCP.dll needs libstdc++-9.dll, which is neither in its "
                                   "folder nor on the DLL search path"))
        << host.err;
}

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
    ScratchDir scratch;
    ASSERT_TRUE(scratch.valid());
    // A site folder whose name the system code page cannot spell.
    const std::string site = scratch.file("Łukasz ä");
    ASSERT_TRUE(std::filesystem::create_directory(site));
    const std::string dll = site + "/TALVEN_TCP.dll";
    std::ofstream(dll, std::ios::binary)
        << std::ifstream(WINDOWS_TRACE_DLL, std::ios::binary).rdbuf();
    std::ofstream(site + "/TALVEN_TCP.trace.ini", std::ios::binary) << "ring_size = 256K\n";
    const ToolRun host = runTool(
        kWindowsHost,
        {"--library", dll, "--scans", "3", "--sim-scan-period", "0", "--plot", "", "--quiet"},
        kRunMs);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const std::string trace = traceIn(site);
    ASSERT_FALSE(trace.empty()) << "no trace in " << site;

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

    // The status file in Windows' line ends, which Notepad before Windows 10 needs.
    std::ostringstream status;
    status << std::ifstream(trace.substr(0, trace.size() - 6) + ".status.txt", std::ios::binary)
                  .rdbuf();
    const std::string text = status.str();
    const std::string last = " (ring of 256 KiB, replies with their bytes)\r\n";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(std::regex_replace(text, std::regex("\r\n"), "").find('\n'), std::string::npos)
        << text;
    EXPECT_TRUE(text.size() > last.size() &&
                text.compare(text.size() - last.size(), last.size(), last) == 0)
        << text;

    // After the swap, the trace DLL where the ordinary one is looked for:
    // refused before it is called, and so no trace of talven-trace's own.
    const ToolRun onTraceBuild =
        runTool(kWindowsTraceTool, {"replay", trace, "--library", dll}, kRunMs);
    EXPECT_EQ(onTraceBuild.exitCode, 5) << onTraceBuild.err;
    EXPECT_TRUE(contains(onTraceBuild.err, "is the trace build of the library"))
        << onTraceBuild.err;
    EXPECT_EQ(traceIn(site), trace);
    const ToolRun onLinux =
        runTool(kWindowsTraceTool, {"replay", trace, "--library", LINUX_LIBRARY_FILE}, kRunMs);
    EXPECT_EQ(onLinux.exitCode, 5) << onLinux.err;
    EXPECT_TRUE(contains(onLinux.err, "load it with the Linux talven-trace, and give this "
                                      "talven-trace.exe the TALVEN_TCP.dll"))
        << onLinux.err;
}

// The Windows host's window under Wine, on the X server xvfb-run gives
// this test program (the windows_host_view test, with a Wine prefix of its
// own): seen in a screenshot, driven by keys and the mouse as a user
// drives it, against the Linux simulator.
class WindowsView : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        static int argc = 1;
        static char name[] = "windows_tools_test";
        static char *argv[] = {name, nullptr};
        application = new QGuiApplication(argc, argv); // for the screenshots
    }
    static void TearDownTestSuite()
    {
        delete application;
        application = nullptr;
    }

    void SetUp() override
    {
        if (!application)
            GTEST_SKIP() << "no display: the windows_host_view test runs these under xvfb-run";
        ASSERT_TRUE(dir.valid());
        ASSERT_TRUE(std::filesystem::create_directory(record()));
        setenv("TALVEN_HOST_VIEW_RECORD", record().c_str(), 1);
    }
    void TearDown() override { unsetenv("TALVEN_HOST_VIEW_RECORD"); }

    std::string record() const { return dir.file("record"); }
    // The figures the window shows, as it writes them for the record.
    std::string figures() const { return fileText(dir.file("record/figures.txt")); }
    // Whether the figures come to hold `part` within the run's time.
    bool figuresShow(const std::string &part) const
    {
        const QDeadlineTimer deadline(kRunMs);
        while (!contains(figures(), part) && !deadline.hasExpired())
            QThread::msleep(50);
        return contains(figures(), part);
    }
    bool startViewed(ChildProcess &host, const std::string &device,
                     const std::vector<std::string> &extra)
    {
        std::vector<std::string> arguments = {"--device", device, "--view", "--json", "--quiet"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return testsupport::startTool(host, kWindowsHost, arguments, dir.path());
    }
    // Kept beside the test's build for a reader: what the screen showed.
    void keep(const QImage &screenshot, const char *name) const
    {
        screenshot.save(QString::fromStdString(std::string(WINDOWS_VIEW_SCREENSHOTS) + "/" + name));
    }

    static QGuiApplication *application;
    ScratchDir dir;
};

QGuiApplication *WindowsView::application = nullptr;

int pixelsOf(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return count;
}

// Whether the pixel at (x, y) has the colour of all within 2 pixels of it:
// neither an edge drawn with antialiasing, whose shades Qt 4.8 and Qt 5
// draw a little differently, nor a glyph of a text, which GDI and FreeType
// draw differently.
bool flatAt(const QImage &image, int x, int y)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (image.pixel(x + dx, y + dy) != image.pixel(x, y))
                return false;
    return true;
}

int flatPixels(const QImage &image)
{
    int count = 0;
    for (int y = 2; y + 2 < image.height(); ++y)
        for (int x = 2; x + 2 < image.width(); ++x)
            count += flatAt(image, x, y);
    return count;
}

// The pixels that differ from `reference` where it is flat: anything
// drawn elsewhere, or of another size or colour, makes thousands.
int differingWhereFlat(const QImage &image, const QImage &reference)
{
    int count = 0;
    for (int y = 2; y + 2 < reference.height(); ++y)
        for (int x = 2; x + 2 < reference.width(); ++x)
            count += flatAt(reference, x, y) && image.pixel(x, y) != reference.pixel(x, y);
    return count;
}

// The first pixel of a reading's red, from the top; (-1, -1) if none.
QPoint aReading(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (qRgb(200, 40, 30) & 0xffffff))
                return {x, y};
    return {-1, -1};
}

// The keys and the mouse as on Linux: the wheel zooms, a point hovered is
// named, Space freezes, S saves the scan frozen, Q ends the run, whose
// summary lists the save.
TEST_F(WindowsView, KeysAndTheMouseDriveItAsOnLinux)
{
    Simulator simulator({"--port", "0", "--scan-period", "20"});
    ASSERT_FALSE(simulator.device().empty()) << simulator.greeting();
    ChildProcess host;
    ASSERT_TRUE(startViewed(host, simulator.device(), {"--scans", "0", "--plot", "room.png"}));
    const std::string window =
        testsupport::windowTitled("talven-host: " + simulator.device(), kRunMs);
    ASSERT_FALSE(window.empty()) << host.err();
    ASSERT_TRUE(figuresShow("Connection: connected")) << figures() << host.err();

    const QImage screenshot = testsupport::screenshotOf(window);
    keep(screenshot, "windows-view.png");
    EXPECT_GT(pixelsOf(screenshot, qRgb(214, 230, 245)), 20000) << "free space";
    EXPECT_GT(pixelsOf(screenshot, qRgb(236, 236, 232)), 20000) << "outside the field of view";
    const QPoint reading = aReading(screenshot);
    ASSERT_GE(reading.x(), 0) << "no reading drawn";

    EXPECT_TRUE(testsupport::pointInto(window, reading.x(), reading.y() + 1));
    EXPECT_TRUE(figuresShow("Status: step ")) << figures();
    EXPECT_TRUE(std::regex_search(figures(), std::regex("Status: step [0-9]+: angle -?[0-9.]+°, "
                                                        "distance [0-9]+ mm\r?\n")))
        << figures();
    EXPECT_TRUE(
        testsupport::pointInto(window, screenshot.width() / 3, screenshot.height() / 2, {4}));
    EXPECT_TRUE(figuresShow("zoomed x1.25 (double click resets)")) << figures();

    EXPECT_TRUE(testsupport::typeInto(window, {"space"}));
    ASSERT_TRUE(figuresShow(", frozen (Space goes on)")) << figures();
    const std::string shown = figures();
    std::smatch frozen;
    ASSERT_TRUE(std::regex_search(shown, frozen, std::regex("Picture: scan ([0-9]+), frozen")))
        << shown;
    const std::string scan = frozen[1];
    EXPECT_TRUE(testsupport::typeInto(window, {"s"}));
    EXPECT_TRUE(figuresShow("Status: scan " + scan + " saved as room-" + scan + ".png"))
        << figures();
    EXPECT_TRUE(testsupport::typeInto(window, {"q"}));
    const ToolRun finished = finish(host, kRunMs);
    ASSERT_TRUE(finished.inTime);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    const QJsonObject summary =
        QJsonDocument::fromJson(QByteArray::fromStdString(finished.out)).object();
    const QJsonArray saved = summary["scans_saved"].toArray();
    ASSERT_EQ(saved.size(), 1) << finished.out;
    EXPECT_EQ(saved[0].toObject()["scan"].toInt(), std::stoi(scan));
    EXPECT_EQ(fileText(dir.file("room-" + scan + ".png")).substr(0, 4), "\x89PNG");
}

// A run that ends by itself: its summary and its plot at once, the window
// open on the end (its rate, its last scan), the picture at the plot's
// size the plot pixel for pixel; and the plot of the same scan drawn by
// the Linux host the same but for the glyphs of the texts and the shades
// of the edges.
TEST_F(WindowsView, TheRunsEndAndItsPictureAsOnLinux)
{
#ifndef WINDOWS_VIEW_REPLAYS
    GTEST_SKIP() << "the Linux build has no capture support to replay one scan to both hosts";
#else
    const std::string capture = dir.file("three.pcap");
    const ToolRun recorded =
        runHost({"--scans", "3", "--sim-scan-period", "0", "--record", capture}, kRunMs);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    Simulator replay({"--port", "0", "--replay", capture, "--replay-end", "loop"});
    ASSERT_FALSE(replay.device().empty()) << replay.greeting();
    const ToolRun linuxHost = runHost(
        {"--device", replay.device(), "--scans", "3", "--plot", dir.file("linux.png")}, kRunMs);
    ASSERT_EQ(linuxHost.exitCode, 0) << linuxHost.err;

    ChildProcess host;
    ASSERT_TRUE(startViewed(host, replay.device(), {"--scans", "3", "--plot", "plot.png"}));
    const QDeadlineTimer deadline(kRunMs);
    while (!contains(host.out(), "\"exit_code\"") && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(contains(host.out(), "\"scans_done\": 3")) << host.out();
    EXPECT_TRUE(host.running()) << "the window stays open on the run's end";
    const std::string window = testsupport::windowTitled("talven-host: " + replay.device(), kRunMs);
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(figuresShow("Connection: run ended: all scans taken")) << figures();
    EXPECT_TRUE(std::regex_search(figures(), std::regex("Scan rate: [0-9.]+ scans/s over the run")))
        << figures();
    EXPECT_TRUE(figuresShow("Picture: scan 3, the last;")) << figures();
    keep(testsupport::screenshotOf(window), "windows-view-end.png");
    EXPECT_TRUE(testsupport::typeInto(window, {"q"}));
    const ToolRun finished = finish(host, kRunMs);
    ASSERT_TRUE(finished.inTime);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;

    const QImage plot =
        QImage(QString::fromStdString(dir.file("plot.png"))).convertToFormat(QImage::Format_RGB32);
    const QImage area = QImage(QString::fromStdString(dir.file("record/scan-area.png")))
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(plot.isNull());
    EXPECT_TRUE(area == plot) << "the window's picture is the plot";
    const QImage onLinux =
        QImage(QString::fromStdString(dir.file("linux.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(onLinux.size(), plot.size());
    const int flat = flatPixels(onLinux);
    const int differing = differingWhereFlat(plot, onLinux);
    std::printf("pixels that differ from the Linux plot where it is flat: %d of %d\n", differing,
                flat);
    EXPECT_LT(differing, flat / 1000);
#endif
}

} // namespace
