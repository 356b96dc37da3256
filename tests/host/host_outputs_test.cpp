// SPDX-License-Identifier: MIT
// Where talven-host's files go, and what it does when one cannot be
// written: checked before the first scan, written into when not a regular
// file, every failed write reported with its own exit code.
#include "scratch_dir.h"
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::ChildProcess;
using testsupport::contains;
using testsupport::fileText;
using testsupport::runHost;
using testsupport::ScratchDir;
using testsupport::ToolRun;

constexpr int kRunMs = 30000;

bool isFifo(const std::string &path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A FIFO with its read end open (so that a writer's open does not block),
// read by the test while the program that writes into it runs.
class Fifo {
public:
    explicit Fifo(std::string path) : path_(std::move(path))
    {
        if (::mkfifo(path_.c_str(), 0600) == 0)
            fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Fifo() { closeReadEnd(); }

    bool valid() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }
    void closeReadEnd()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Reads until `enough` bytes came or the child ended and left nothing
    // more, at most timeoutMs.
    std::string readWhile(ChildProcess &child, int timeoutMs, std::size_t enough = SIZE_MAX)
    {
        std::string got;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < enough && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 20);
            char buffer[65536];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            else if (!child.running())
                break;
        }
        return got;
    }

private:
    std::string path_;
    int fd_ = -1;
};

std::vector<std::string> hostArguments(const std::vector<std::string> &extra)
{
    std::vector<std::string> all{"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet", "--plot",
                                 ""};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// An option whose file is a FIFO: what the file must begin with.
struct FifoCase {
    const char *name;
    const char *option;
    const char *begins;
};

void PrintTo(const FifoCase &c, std::ostream *out) { *out << c.option; }

class OutputIntoAFifo : public ::testing::TestWithParam<FifoCase> {};

// A FIFO, a device or standard output is written into, never replaced by
// a regular file.
TEST_P(OutputIntoAFifo, IsWrittenIntoAndStaysAFifo)
{
    ScratchDir dir;
    Fifo fifo(dir.file("out"));
    ASSERT_TRUE(fifo.valid());
    ChildProcess host;
    ASSERT_TRUE(host.start(TALVEN_HOST_EXE,
                           hostArguments({"--scans", "3", GetParam().option, fifo.path()})));
    const std::string got = fifo.readWhile(host, kRunMs);
    const testsupport::Exit exit = host.waitForExit(kRunMs);
    ASSERT_TRUE(exit.ended);
    EXPECT_EQ(exit.code, 0) << host.err();
    EXPECT_TRUE(isFifo(fifo.path()));
    EXPECT_EQ(got.substr(0, std::string(GetParam().begins).size()), GetParam().begins);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputIntoAFifo,
    ::testing::Values(FifoCase{"Csv", "--csv", "scan,timestamp_ms,step,"},
                      FifoCase{"CsvOfEveryScan", "--csv-all", "scan,timestamp_ms,step,"},
                      FifoCase{"Plot", "--plot", "\x89PNG"}, FifoCase{"Dump", "--dump", "1 "}),
    [](const ::testing::TestParamInfo<FifoCase> &info) { return std::string(info.param.name); });

// Whatever reads the stream goes away: the run ends with exit 8 and says
// which output failed, instead of scanning on for nobody.
struct ClosedReaderCase {
    const char *name;
    std::vector<std::string> arguments; // "FIFO" stands for the FIFO's path
    bool standardOutputIntoFifo;        // as `talven-host | head -c 100` would
    const char *message;
};

void PrintTo(const ClosedReaderCase &c, std::ostream *out) { *out << c.name; }

class ReaderGoesAway : public ::testing::TestWithParam<ClosedReaderCase> {};

TEST_P(ReaderGoesAway, EndsTheRunWithExitCode8)
{
    const ClosedReaderCase &c = GetParam();
    ScratchDir dir;
    Fifo fifo(dir.file("out"));
    ASSERT_TRUE(fifo.valid());
    std::vector<std::string> arguments{"--library", TALVEN_LIBRARY_FILE, "--scans", "0", "--plot",
                                       ""};
    for (const std::string &argument : c.arguments)
        arguments.push_back(argument == "FIFO" ? fifo.path() : argument);
    ChildProcess host;
    if (c.standardOutputIntoFifo) {
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >\"" + fifo.path() + "\"",
                                       TALVEN_HOST_EXE};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(host.start("/bin/sh", shell));
    } else {
        ASSERT_TRUE(host.start(TALVEN_HOST_EXE, arguments));
    }
    EXPECT_FALSE(fifo.readWhile(host, kRunMs, 100).empty());
    fifo.closeReadEnd();
    const testsupport::Exit exit = host.waitForExit(kRunMs);
    ASSERT_TRUE(exit.ended);
    EXPECT_EQ(exit.code, 8) << host.err();
    EXPECT_TRUE(contains(host.err(), c.message)) << host.err();
    EXPECT_TRUE(contains(host.err(), "Broken pipe")) << host.err();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ReaderGoesAway,
    ::testing::Values(ClosedReaderCase{"ScanLines", {}, true, "cannot write to standard output"},
                      ClosedReaderCase{"CsvOfEveryScanOnStandardOutput",
                                       {"--quiet", "--csv-all", "-"},
                                       true,
                                       "cannot write the CSV of every scan -"},
                      ClosedReaderCase{"CsvOfEveryScan",
                                       {"--quiet", "--csv-all", "FIFO"},
                                       false,
                                       "cannot write the CSV of every scan"},
                      ClosedReaderCase{
                          "Dump", {"--quiet", "--dump", "FIFO"}, false, "cannot write the dump"}),
    [](const ::testing::TestParamInfo<ClosedReaderCase> &info) {
        return std::string(info.param.name);
    });

// Checked before the first scan: the run does not begin, exit 2 says why.
struct UnwritableCase {
    const char *name;
    // "DIR" stands for an existing folder, "READ-ONLY" for a file without
    // write permission, which stays as it was, even for root.
    std::vector<std::string> arguments;
    const char *reason;
};

void PrintTo(const UnwritableCase &c, std::ostream *out) { *out << c.name; }

class UnwritableOutput : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableOutput, FailsBeforeTheFirstScanWithExitCode2)
{
    ScratchDir dir;
    const std::string readOnly = dir.file("read-only");
    std::ofstream(readOnly) << "old\n";
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    std::vector<std::string> extra{"--scans", "0"};
    for (const std::string &argument : GetParam().arguments)
        extra.push_back(argument == "DIR"         ? dir.file("")
                        : argument == "READ-ONLY" ? readOnly
                                                  : argument);
    const ToolRun host = runHost(extra, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 2) << host.err;
    EXPECT_TRUE(contains(host.err, GetParam().reason)) << host.err;
    EXPECT_EQ(fileText(readOnly), "old\n");
    // The JSON summary still comes, and says that nothing ran.
    EXPECT_EQ(host.summary["exit_code"].toInt(-1), 2);
    EXPECT_EQ(host.summary["scans_done"].toInt(-1), 0);
    EXPECT_TRUE(contains(host.summary["error"].toString().toStdString(), GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    ::testing::Values(
        UnwritableCase{"CsvInAMissingFolder",
                       {"--csv", "/nonexistent/x.csv"},
                       "there is no folder /nonexistent"},
        UnwritableCase{"CsvIsAFolder", {"--csv", "DIR"}, "it is a folder"},
        UnwritableCase{"PlotIsAFolder", {"--plot", "DIR"}, "cannot write the plot"},
        UnwritableCase{"DumpIsAFolder", {"--dump", "DIR"}, "cannot write the dump"},
        UnwritableCase{"CsvOfEveryScanInAMissingFolder",
                       {"--csv-all", "/nonexistent/all.csv"},
                       "there is no folder"},
        UnwritableCase{
            "PlotOfAnUnknownType", {"--plot", "scan.xyz"}, "cannot write pictures of type '.xyz'"},
        UnwritableCase{"TwoOnStandardOutput", {"--csv", "-", "--dump", "-"}, "only one of"},
        UnwritableCase{"CsvReadOnly", {"--csv", "READ-ONLY"}, "it is read-only"},
        UnwritableCase{"PlotReadOnly", {"--plot", "READ-ONLY"}, "it is read-only"},
        UnwritableCase{"DumpReadOnly", {"--dump", "READ-ONLY"}, "it is read-only"},
        UnwritableCase{"CsvOfEveryScanReadOnly", {"--csv-all", "READ-ONLY"}, "it is read-only"}
#ifdef TALVEN_HOST_RECORDS
        ,
        UnwritableCase{"RecordReadOnly", {"--record", "READ-ONLY"}, "it is read-only"}
#endif
        ),
    [](const ::testing::TestParamInfo<UnwritableCase> &info) {
        return std::string(info.param.name);
    });

// Two outputs on one file would overwrite each other, and an output on a
// file the run reads would destroy it: refused before the first scan
// however the paths spell the file, and nothing is written.
struct SharedFileCase {
    const char *name;
    // "@NAME" stands for NAME in the test's folder, where "old.pcap" and
    // "real.csv" hold "old", "link.csv" leads to real.csv, "library.so" is
    // the library loaded and "sub" a folder.
    std::vector<std::string> arguments;
    const char *message;
};

void PrintTo(const SharedFileCase &c, std::ostream *out) { *out << c.name; }

class OutputsOnOneFile : public ::testing::TestWithParam<SharedFileCase> {};

TEST_P(OutputsOnOneFile, AreRefusedBeforeTheFirstScan)
{
    ScratchDir dir;
    for (const char *name : {"old.pcap", "real.csv"})
        std::ofstream(dir.file(name)) << "old\n";
    ASSERT_EQ(::symlink("real.csv", dir.file("link.csv").c_str()), 0);
    ASSERT_TRUE(std::filesystem::copy_file(TALVEN_LIBRARY_FILE, dir.file("library.so")));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
    std::vector<std::string> arguments{
        "--library", dir.file("library.so"), "--json", "--quiet", "--plot", "", "--scans", "1"};
    for (const std::string &argument : GetParam().arguments)
        arguments.push_back(argument[0] == '@' ? dir.file(argument.substr(1)) : argument);
    const ToolRun host = testsupport::runTool(TALVEN_HOST_EXE, arguments, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 2) << host.err;
    EXPECT_TRUE(contains(host.err, GetParam().message)) << host.err;
    EXPECT_EQ(host.summary["scans_done"].toInt(-1), 0);
    EXPECT_EQ(fileText(dir.file("old.pcap")), "old\n");
    EXPECT_EQ(fileText(dir.file("real.csv")), "old\n");
    EXPECT_EQ(fileText(dir.file("library.so")), fileText(TALVEN_LIBRARY_FILE));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5)
        << "a file was made";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputsOnOneFile,
    ::testing::Values(
        SharedFileCase{"CsvOfEveryScanAndDump",
                       {"--csv-all", "@new.txt", "--dump", "@new.txt"},
                       "are one file: each output needs a file of its own"},
        SharedFileCase{"CsvAndPlot", {"--csv", "@scan.png", "--plot", "@scan.png"}, "are one file"},
        SharedFileCase{
            "ThroughALink", {"--csv", "@link.csv", "--dump", "@real.csv"}, "are one file"},
        SharedFileCase{"SpelledTwoWays",
                       {"--csv", "@sub/../new.csv", "--csv-all", "@./new.csv"},
                       "are one file"},
        SharedFileCase{"DumpOverTheReplayedCapture",
                       {"--sim-replay", "@old.pcap", "--dump", "@old.pcap"},
                       "is the file that --sim-replay reads"},
        SharedFileCase{
            "DumpOverTheLibrary", {"--dump", "@library.so"}, "is the file that --library reads"}
#ifdef TALVEN_HOST_RECORDS
        ,
        SharedFileCase{
            "RecordAndCsv", {"--record", "@old.pcap", "--csv", "@old.pcap"}, "are one file"}
#endif
        ),
    [](const ::testing::TestParamInfo<SharedFileCase> &info) {
        return std::string(info.param.name);
    });

// A write that fails part way (a full disk; here the file size limit, or
// /dev/full): the run ends with exit 8 and the summary lists the file with
// the reason; a streamed file ends on its last whole line, a replaced one
// is left as it was, and no temporary file stays behind.
struct FullDiskCase {
    const char *name;
    std::vector<std::string> arguments; // "@NAME": NAME in the test's folder
    const char *key;
    const char *reason;
    const char *file; // left in the test's folder, "old.txt" holding "old"
    char separator;   // of the fields of its lines; 0: it holds "old"
    int fields;
};

void PrintTo(const FullDiskCase &c, std::ostream *out) { *out << c.name; }

class WriteThatFails : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(WriteThatFails, IsListedAndLeavesWholeLines)
{
    const FullDiskCase &c = GetParam();
    ScratchDir dir;
    std::ofstream(dir.file("old.txt")) << "old\n";
    std::vector<std::string> arguments{"-c", "ulimit -f 16; exec \"$0\" \"$@\"", TALVEN_HOST_EXE};
    for (const std::string &argument : hostArguments({"--scans", "10", "--sim-scan-period", "0"}))
        arguments.push_back(argument);
    for (const std::string &argument : c.arguments)
        arguments.push_back(argument[0] == '@' ? dir.file(argument.substr(1)) : argument);
    const ToolRun host = testsupport::runTool("/bin/sh", arguments, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 8) << host.err;
    const std::string listed =
        host.summary["files_not_written"].toObject()[c.key].toString().toStdString();
    EXPECT_TRUE(contains(listed, c.reason)) << host.out;
    EXPECT_FALSE(host.summary["files_written"].toObject().contains(c.key)) << host.out;
    const std::string left = fileText(dir.file(c.file));
    if (c.separator == 0) {
        EXPECT_EQ(left, "old\n");
    } else {
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left.back(), '\n') << "cut part way through a line";
        std::istringstream lines(left);
        for (std::string line; std::getline(lines, line);)
            ASSERT_EQ(std::count(line.begin(), line.end(), c.separator) + 1, c.fields) << line;
    }
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteThatFails,
    ::testing::Values(FullDiskCase{"CsvOfEveryScan",
                                   {"--csv-all", "@all.csv"},
                                   "csv_all",
                                   "File too large; the file ends on its last whole line",
                                   "all.csv",
                                   ',',
                                   8},
                      FullDiskCase{"Dump",
                                   {"--dump", "@dump.txt"},
                                   "dump",
                                   "File too large; the file ends on its last whole line",
                                   "dump.txt",
                                   ' ',
                                   2 + 761},
                      FullDiskCase{"Csv",
                                   {"--csv", "@old.txt"},
                                   "csv",
                                   "File too large; the file is left as it was",
                                   "old.txt",
                                   0,
                                   0},
                      FullDiskCase{"DumpIntoDevFull",
                                   {"--dump", "/dev/full"},
                                   "dump",
                                   "No space left on device",
                                   "old.txt",
                                   0,
                                   0}),
    [](const ::testing::TestParamInfo<FullDiskCase> &info) {
        return std::string(info.param.name);
    });

// talven-host, killed by strace with SIGKILL as it renames a finished
// file over the one it replaces.
ToolRun runKilledAtTheRename(const std::vector<std::string> &arguments)
{
    std::vector<std::string> all{"-f",
                                 "-o",
                                 "/dev/null",
                                 "-e",
                                 "trace=rename,renameat,renameat2",
                                 "-e",
                                 "inject=rename,renameat,renameat2:signal=SIGKILL",
                                 TALVEN_HOST_EXE};
    for (const std::string &argument : hostArguments(arguments))
        all.push_back(argument);
    return testsupport::runTool(STRACE_EXE, all, kRunMs);
}

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A run killed while it replaced a file leaves a temporary file that bears
// its own file number; the next run that replaces the same file removes
// it, but not while another run holds it, and never a file the user made
// with a like name.
TEST(LeftoverTemporaryFile, IsRemovedByTheNextRunReplacingTheFile)
{
    ScratchDir dir;
    const std::string last = dir.file("last.csv");
    std::ofstream(last) << "old\n";
    const std::vector<std::string> run{"--scans", "1", "--sim-scan-period", "0", "--csv", last};
    const ToolRun killed = runKilledAtTheRename(run);
    ASSERT_TRUE(killed.inTime);
    EXPECT_EQ(killed.exitCode, -SIGKILL) << killed.err;
    EXPECT_EQ(fileText(last), "old\n");
    const std::vector<std::string> leftOver = namesIn(dir.path());
    ASSERT_EQ(leftOver.size(), 2u);
    const std::string &leftover = leftOver[0];
    ASSERT_EQ(leftover.size(), std::string(".last.csv.talven-").size() + 16) << leftover;

    std::vector<std::string> users{".last.csv.talven-backup", ".last.csv.talven-abc123",
                                   ".last.csv.talven-0000000000000001",
                                   ".other.csv" + leftover.substr(std::string(".last.csv").size())};
    for (const std::string &name : users)
        std::ofstream(dir.file(name)) << "the user's\n";
    const int held = ::open(dir.file(leftover).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const ToolRun whileHeld = runHost(run, kRunMs);
    ::close(held);
    ASSERT_EQ(whileHeld.exitCode, 0) << whileHeld.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file(leftover))) << "removed while held";

    const ToolRun next = runHost(run, kRunMs);
    ASSERT_EQ(next.exitCode, 0) << next.err;
    users.push_back("last.csv");
    std::sort(users.begin(), users.end());
    EXPECT_EQ(namesIn(dir.path()), users);
    EXPECT_EQ(fileText(dir.file(".last.csv.talven-backup")), "the user's\n");
    EXPECT_EQ(fileText(last).rfind("scan,", 0), 0u);
}

// A symbolic link where an output goes is followed as Linux's
// protected_symlinks has open(2) follow one, whether it is on or not: in
// a folder that is sticky and everyone may write, only the user's own
// link or the folder owner's. Another's is refused before the first scan,
// and the file it leads to stays as it was. Such a link is planted for
// root's runs, and only root makes a link of another user's.
struct PlantedLinkCase {
    const char *name;
    const char *option;
    const char *output; // in the folder "drop"; "sub/" is a link to the folder "real"
    mode_t dropMode;    // of "drop"
    bool dropOthers;    // "drop" is another user's
    bool linkOthers;    // the link is another user's
    bool followed;
};

void PrintTo(const PlantedLinkCase &c, std::ostream *out) { *out << c.name; }

class PlantedLink : public ::testing::TestWithParam<PlantedLinkCase> {};

TEST_P(PlantedLink, IsFollowedOnlyWhereTheKernelsRuleWould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link of another user's";
    const PlantedLinkCase &c = GetParam();
    const uid_t other = 65534; // nobody
    ScratchDir dir;
    const std::string drop = dir.file("drop"), real = dir.file("real");
    ASSERT_TRUE(std::filesystem::create_directory(drop));
    ASSERT_TRUE(std::filesystem::create_directory(real));
    ASSERT_EQ(::chmod(drop.c_str(), c.dropMode), 0);
    ASSERT_EQ(::chown(drop.c_str(), c.dropOthers ? other : 0, 0), 0);
    const bool throughFolder = std::string(c.output).rfind("sub/", 0) == 0;
    const std::string victim = real + "/" + std::string(c.output).substr(throughFolder ? 4 : 0);
    std::ofstream(victim) << "root's\n";
    const std::string link = drop + (throughFolder ? "/sub" : "/" + std::string(c.output));
    ASSERT_EQ(::symlink(throughFolder ? real.c_str() : victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOthers ? other : 0, 0), 0);
    const ToolRun host = runHost(
        {"--scans", "1", "--sim-scan-period", "0", c.option, drop + "/" + c.output}, kRunMs);
    ASSERT_TRUE(host.inTime);
    if (c.followed) {
        EXPECT_EQ(host.exitCode, 0) << host.err;
        EXPECT_NE(fileText(victim), "root's\n");
        return;
    }
    EXPECT_EQ(host.exitCode, 2) << host.err;
    EXPECT_TRUE(contains(host.err, "it is reached through the symbolic link " + link)) << host.err;
    EXPECT_TRUE(contains(host.err, "such a link is not followed")) << host.err;
    EXPECT_EQ(fileText(victim), "root's\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlantedLink,
    ::testing::Values(
        PlantedLinkCase{"Csv", "--csv", "out.csv", 01777, false, true, false},
        PlantedLinkCase{"Plot", "--plot", "out.png", 01777, false, true, false},
        PlantedLinkCase{"CsvOfEveryScan", "--csv-all", "all.csv", 01777, false, true, false},
        PlantedLinkCase{"Dump", "--dump", "dump.txt", 01777, false, true, false},
        PlantedLinkCase{"AFolderOnTheWay", "--csv", "sub/out.csv", 01777, false, true, false},
        PlantedLinkCase{"OwnLink", "--csv", "out.csv", 01777, false, false, true},
        PlantedLinkCase{"TheFolderOwnersLink", "--csv", "out.csv", 01777, true, true, true},
        PlantedLinkCase{"FolderNotSticky", "--csv", "out.csv", 0777, false, true, true},
        PlantedLinkCase{"FolderOnlyItsOwnerWrites", "--csv", "out.csv", 01755, false, true, true}),
    [](const ::testing::TestParamInfo<PlantedLinkCase> &info) {
        return std::string(info.param.name);
    });

// The folder goes away during the run: the CSV cannot be written at the
// end, and that is not a success.
TEST(OutputFailingAtTheEnd, GivesExitCode8EvenAfterAnInterrupt)
{
    ScratchDir dir;
    const std::string folder = dir.file("gone");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ChildProcess host;
    ASSERT_TRUE(
        host.start(TALVEN_HOST_EXE, hostArguments({"--scans", "0", "--csv", folder + "/last.csv",
                                                   "--dump", dir.file("dump.txt")})));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fileText(dir.file("dump.txt")).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::remove_all(folder);
    host.signal(SIGINT);
    const testsupport::Exit exit = host.waitForExit(kRunMs);
    ASSERT_TRUE(exit.ended);
    EXPECT_EQ(exit.code, 8) << host.err();
    EXPECT_TRUE(contains(host.err(), "cannot write the CSV " + folder + "/last.csv")) << host.err();
}

// Nothing to write: old files stay as they were, and the run says so.
TEST(NoScanTaken, LeavesOldFilesAndSaysTheyWereNotWritten)
{
    ScratchDir dir;
    const std::string csv = dir.file("old.csv");
    const std::string plot = dir.file("old.png");
    std::ofstream(csv) << "old\n";
    std::ofstream(plot) << "old\n";
    const ToolRun host = runHost({"--sim-fault", "stall", "--timeout", "200", "--retries", "1",
                                  "--csv", csv, "--plot", plot},
                                 kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 5) << host.err;
    EXPECT_EQ(fileText(csv), "old\n");
    EXPECT_EQ(fileText(plot), "old\n");
    EXPECT_TRUE(contains(host.err, "the CSV " + csv + " not written: no scan taken")) << host.err;
    EXPECT_TRUE(contains(host.err, "the plot " + plot + " not written: no scan taken")) << host.err;
    const QJsonObject notWritten = host.summary["files_not_written"].toObject();
    EXPECT_EQ(notWritten["csv"].toString(), "no scan taken");
    EXPECT_EQ(notWritten["plot"].toString(), "no scan taken");
    EXPECT_TRUE(host.summary["files_written"].toObject().isEmpty());
}

// A regular file is replaced as a whole and keeps its permissions; the
// picture's type follows the name's suffix.
struct PictureCase {
    const char *suffix;
    std::string begins;
};

void PrintTo(const PictureCase &c, std::ostream *out) { *out << c.suffix; }

class PlotType : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PlotType, FollowsTheSuffix)
{
    ScratchDir dir;
    const std::string plot = dir.file(std::string("scan.") + GetParam().suffix);
    std::ofstream(plot) << "old";
    ASSERT_EQ(::chmod(plot.c_str(), 0640), 0);
    const ToolRun host = runHost({"--scans", "2", "--plot", plot}, kRunMs);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(fileText(plot).substr(0, GetParam().begins.size()), GetParam().begins);
    struct stat info;
    ASSERT_EQ(::stat(plot.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(host.summary["files_written"].toObject()["plot"].toString().toStdString(), plot);
    // Nothing of the replacement is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlotType,
    ::testing::Values(PictureCase{"png", "\x89PNG"}, PictureCase{"PNG", "\x89PNG"},
                      PictureCase{"jpg", "\xff\xd8\xff"}, PictureCase{"bmp", "BM"}),
    [](const ::testing::TestParamInfo<PictureCase> &info) {
        return std::string(info.param.suffix) + (info.index == 1 ? "Upper" : "");
    });

// --plot-size: the plot at that size, the smallest and a wide one (a
// binary PPM says its size in its header).
TEST(PlotSize, IsThePlotsSize)
{
    ScratchDir dir;
    for (const std::string size : {"320 240", "1600 900"}) {
        const std::string plot = dir.file("scan.ppm");
        std::string option = size;
        option[option.find(' ')] = 'x';
        const ToolRun host =
            runHost({"--scans", "1", "--plot", plot, "--plot-size", option}, kRunMs);
        ASSERT_TRUE(host.inTime);
        ASSERT_EQ(host.exitCode, 0) << host.err;
        EXPECT_EQ(fileText(plot).substr(0, 3 + size.size()), "P6\n" + size) << option;
    }
}

// --no-plot says "no plot" in every shell: neither the default scan.png
// nor a --plot given before it is written.
TEST(NoPlot, LeavesEveryPlotOut)
{
    ScratchDir dir;
    const ToolRun host =
        testsupport::runTool(TALVEN_HOST_EXE,
                             {"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet", "--scans", "1",
                              "--sim-scan-period", "0", "--plot", "a.png", "--no-plot"},
                             kRunMs, dir.path());
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    EXPECT_TRUE(host.summary["files_written"].toObject().isEmpty()) << host.out;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// The plot explains its shaded areas: swatches of their colours in the
// legend at the foot of the picture, below the drawing. The colours are
// those of the free space seen through and of the area outside the field
// of view.
TEST(PlotLegend, ShowsTheColoursOfTheShadedAreas)
{
    ScratchDir dir;
    const std::string plot = dir.file("scan.ppm");
    const ToolRun host = runHost({"--scans", "1", "--plot", plot}, kRunMs);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    // Binary PPM: "P6", width, height, 255, then RGB rows from the top.
    std::istringstream picture(fileText(plot));
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    picture >> magic >> width >> height >> maximum;
    picture.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(maximum, 255);
    const std::string pixels((std::istreambuf_iterator<char>(picture)),
                             std::istreambuf_iterator<char>());
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height * 3);
    const auto countInFoot = [&](int r, int g, int b) {
        int count = 0;
        for (int y = height - 40; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char *p =
                    reinterpret_cast<const unsigned char *>(&pixels[(y * width + x) * 3]);
                count += p[0] == r && p[1] == g && p[2] == b;
            }
        }
        return count;
    };
    EXPECT_GE(countInFoot(214, 230, 245), 100) << "free space";
    EXPECT_GE(countInFoot(236, 236, 232), 100) << "outside the field of view";
}

// --csv-all holds every scan, numbered, under one header.
TEST(CsvOfEveryScan, HoldsEachScanUnderOneHeader)
{
    ScratchDir dir;
    const std::string all = dir.file("all.csv");
    const ToolRun host =
        runHost({"--scans", "3", "--sim-scan-period", "0", "--csv-all", all}, kRunMs);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    std::istringstream rows(fileText(all));
    std::string row;
    ASSERT_TRUE(std::getline(rows, row));
    EXPECT_EQ(row, "scan,timestamp_ms,step,angle_deg,distance_mm,error_code,x_mm,y_mm");
    std::vector<int> perScan(4, 0);
    while (std::getline(rows, row)) {
        const int scan = std::stoi(row.substr(0, row.find(',')));
        ASSERT_TRUE(scan >= 1 && scan <= 3) << row;
        ++perScan[scan];
    }
    EXPECT_EQ(perScan, (std::vector<int>{0, 761, 761, 761}));
    EXPECT_EQ(host.summary["files_written"].toObject()["csv_all"].toString().toStdString(), all);
}

// talven-host with standard output sent to `out` by a shell.
ToolRun runWithStandardOutput(const std::string &out, const std::vector<std::string> &arguments)
{
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >\"" + out + "\"", TALVEN_HOST_EXE};
    const std::vector<std::string> host = hostArguments(arguments);
    shell.insert(shell.end(), host.begin(), host.end());
    return testsupport::runTool("/bin/sh", shell, kRunMs);
}

// /dev/stdout names the file standard output already is: the dump goes
// through standard output, in order, and the summary moves to standard
// error.
TEST(StandardOutputByName, CarriesTheDumpAndMovesTheSummary)
{
    ScratchDir dir;
    const std::string out = dir.file("out.txt");
    const ToolRun host = runWithStandardOutput(
        out, {"--scans", "3", "--sim-scan-period", "0", "--dump", "/dev/stdout"});
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    std::istringstream lines(fileText(out));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind(std::to_string(count + 1) + " ", 0), 0u) << line;
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(contains(host.err, "\"scans_done\": 3")) << host.err;
}

// A device is written into, whatever else goes there: /dev/null as
// standard output and as two files at once.
TEST(DeviceAsOutput, MayTakeSeveralOutputsAtOnce)
{
    const ToolRun host =
        runWithStandardOutput("/dev/null", {"--scans", "2", "--sim-scan-period", "0", "--dump",
                                            "/dev/null", "--csv", "/dev/null"});
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 0) << host.err;
}

} // namespace
