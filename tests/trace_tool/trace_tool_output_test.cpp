// SPDX-License-Identifier: MIT
// What talven-trace writes: the capture never over its own trace, a file
// replaced only once the capture is whole, a link in a shared folder not
// followed; standard output that cannot be written said so; and no byte of
// a trace reaching the terminal as a control.
#include "trace_tool_runs.h"

#include "trace/trace_format.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using testsupport::contains;
using testsupport::fileText;
using testsupport::ToolRun;

namespace {

// A trace of three scans, made once.
const std::string &soundTrace()
{
    static const TraceToolSite site;
    static const std::string trace = [] {
        EXPECT_EQ(runTracedHost(site, {"--scans", "3", "--sim-scan-period", "0"}).exitCode, 0);
        return fileText(site.trace());
    }();
    return trace;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// talven-trace under a shell that first runs `prefix` ("ulimit -f 4; ").
ToolRun runTraceAfter(const std::string &prefix, const std::vector<std::string> &arguments)
{
    std::vector<std::string> all{"-c", prefix + "exec \"$0\" \"$@\"", TALVEN_TRACE_TOOL_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return testsupport::runTool("/bin/sh", all, 60000);
}

const char kPcapngMagic[] = "\x0a\x0d\x0d\x0a"; // a section header block

#ifdef TRACE_TOOL_CAPTURE
// The trace under another name is still the trace: the capture is
// refused before a byte is written, and the trace reads as before.
TEST(TraceCapture, RefusesItsOwnTraceByAnyName)
{
    testsupport::ScratchDir dir;
    const std::string trace = dir.file("site.trace");
    writeFile(trace, soundTrace());
    ASSERT_EQ(symlink("site.trace", dir.file("link.trace").c_str()), 0);
    ASSERT_EQ(link(trace.c_str(), dir.file("hard.trace").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const std::string &capture :
         {trace, dir.file("link.trace"), dir.file("hard.trace"), dir.file("sub/../site.trace")}) {
        const ToolRun run = runTrace({"capture", trace, capture});
        EXPECT_EQ(run.exitCode, 2) << capture << ": " << run.err;
        EXPECT_TRUE(contains(run.err, "the capture " + capture + " is the trace it is made of"))
            << run.err;
        EXPECT_EQ(fileText(trace), soundTrace()) << capture;
    }
}

// Written beside the file it replaces and renamed over it once whole: a
// write that fails (the file size limit standing in for a full disk)
// leaves the old capture as it was and nothing beside it; "-" is standard
// output.
TEST(TraceCapture, ReplacesAFileOnlyOnceTheCaptureIsWhole)
{
    testsupport::ScratchDir dir;
    const std::string trace = dir.file("site.trace"), capture = dir.file("old.pcap");
    writeFile(trace, soundTrace());
    writeFile(capture, "old\n");
    const ToolRun full = runTraceAfter("ulimit -f 4; ", {"capture", trace, capture});
    EXPECT_EQ(full.exitCode, 6) << full.err;
    EXPECT_TRUE(contains(full.err, "cannot write the capture " + capture +
                                       ": File too large; "
                                       "the file is left as "
                                       "it was"))
        << full.err;
    EXPECT_EQ(fileText(capture), "old\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    const ToolRun written = runTrace({"capture", trace, capture});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(fileText(capture).substr(0, 4), kPcapngMagic);
    const ToolRun out = runTrace({"capture", trace, "-"});
    EXPECT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out, fileText(capture));
}

// As talven-host's outputs: another user's link in a sticky folder that
// everyone may write is not followed (only root can make one to test).
TEST(TraceCapture, IsNotWrittenThroughAnotherUsersLinkInASharedFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a link of another user's";
    testsupport::ScratchDir dir;
    const std::string trace = dir.file("site.trace"), drop = dir.file("drop");
    writeFile(trace, soundTrace());
    writeFile(dir.file("root.pcap"), "root's\n");
    ASSERT_EQ(mkdir(drop.c_str(), 0755), 0);
    ASSERT_EQ(chmod(drop.c_str(), 01777), 0);
    ASSERT_EQ(symlink(dir.file("root.pcap").c_str(), (drop + "/out.pcap").c_str()), 0);
    ASSERT_EQ(lchown((drop + "/out.pcap").c_str(), 65534, 65534), 0);
    const ToolRun run = runTrace({"capture", trace, drop + "/out.pcap"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(contains(run.err, "such a link is not followed")) << run.err;
    EXPECT_EQ(fileText(dir.file("root.pcap")), "root's\n");
}
#endif

// Standard output that takes nothing (here /dev/full): every command says
// why and ends with exit 6.
TEST(StandardOutput, ThatCannotBeWrittenIsSaidSoWithExitCode6)
{
    testsupport::ScratchDir dir;
    const std::string trace = dir.file("site.trace");
    writeFile(trace, soundTrace());
    std::vector<std::vector<std::string>> commands{
        {"summary", trace}, {"calls", trace}, {"calls", trace, "--json"}, {"replay", trace}};
#ifdef TRACE_TOOL_CAPTURE
    commands.push_back({"capture", trace, "-"});
#endif
    for (const std::vector<std::string> &command : commands) {
        const ToolRun run = runTraceAfter("exec >/dev/full; ", command);
        EXPECT_EQ(run.exitCode, 6) << command[0] << ": " << run.err;
        EXPECT_TRUE(contains(run.err, "No space left on device")) << command[0] << ": " << run.err;
    }
}

// The trace's load record with control characters in the library's path,
// as a hostile or broken file may hold them, its check made to match.
std::string withControlsInThePath(const std::string &controls)
{
    using namespace tracefile;
    std::string trace = soundTrace();
    for (const uint64_t at : {uint64_t(kLoadSlotAt), uint64_t(kHeaderBytes)}) {
        auto *record = reinterpret_cast<unsigned char *>(&trace[at]);
        EXPECT_EQ(load16(record + kKindAt), kLoad);
        EXPECT_GT(load32(record + kPathBytesAt), controls.size() + 1);
        std::copy(controls.begin(), controls.end(), record + kPathAt + 1);
        store32(record + kCheckAt, recordCheck(record, load32(record + kFixedBytesAt)));
    }
    return trace;
}

// Escape sequences, a NUL, a C1 control and a byte that is not UTF-8 are
// shown escaped in text, and so never run or cut a line; JSON escapes
// them its own way.
TEST(TraceText, ShowsControlCharactersOfTheTraceEscaped)
{
    testsupport::ScratchDir dir;
    const std::string trace = dir.file("hostile.trace");
    writeFile(trace, withControlsInThePath(std::string("\x1b]0;x\x07\0\xc2\x9b\xff", 10)));
    const std::string escaped = "\\x1b]0;x\\x07\\x00\\xc2\\x9b\\xff";
    for (const std::vector<std::string> &command :
         std::vector<std::vector<std::string>>{{"summary", trace}, {"calls", trace}}) {
        const ToolRun run = runTrace(command);
        EXPECT_EQ(run.exitCode, 0) << command[0] << ": " << run.err;
        EXPECT_TRUE(contains(run.out, escaped)) << command[0] << ": " << run.out;
        for (const char c : run.out)
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << command[0];
        EXPECT_FALSE(contains(run.out, "\xc2\x9b")) << command[0];
    }
    const ToolRun json = runTrace({"calls", trace, "--json"});
    EXPECT_TRUE(contains(json.out, "\\u001b]0;x\\u0007\\u0000")) << json.out;
}

} // namespace
