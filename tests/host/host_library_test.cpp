// SPDX-License-Identifier: MIT
// Which library talven-host loads, and what it says about the one it
// cannot: the resolved path at the start and in the JSON, the file beside
// the executable first, never the build tree's for a copied or installed
// host, and the build to use for a library of another word size.
#include "scratch_dir.h"
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testsupport::contains;
using testsupport::runTool;
using testsupport::ScratchDir;
using testsupport::ToolRun;

constexpr int kRunMs = 30000;

namespace fs = std::filesystem;

std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// talven-host copied to `folder`, run there with a JSON summary.
ToolRun runCopy(const std::string &folder, const std::vector<std::string> &extra = {})
{
    fs::create_directories(folder);
    fs::copy_file(TALVEN_HOST_EXE, folder + "/talven-host", fs::copy_options::overwrite_existing);
    std::vector<std::string> arguments{"--json", "--quiet",           "--plot", "", "--scans",
                                       "1",      "--sim-scan-period", "0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runTool(folder + "/talven-host", arguments, kRunMs);
}

// The name a host loads (the soname's file on Linux).
const std::string kLibraryName = TALVEN_LIBRARY_LOAD_NAME;

TEST(LibrarySearch, InTheBuildTreeTheBuiltLibraryIsLoadedAndNamed)
{
    const ToolRun host =
        runTool(TALVEN_HOST_EXE, {"--json", "--quiet", "--plot", "", "--scans", "1"}, kRunMs);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.summary["library"].toString().toStdString(), resolved(TALVEN_LIBRARY_FILE));
    EXPECT_TRUE(contains(host.err, "talven-host: library " + resolved(TALVEN_LIBRARY_FILE) + "\n"))
        << host.err;
}

TEST(LibrarySearch, ACopiedHostLoadsTheLibraryBesideIt)
{
    ScratchDir dir;
    const std::string beside = dir.file("bin/" + kLibraryName);
    fs::create_directories(dir.file("bin"));
    fs::copy_file(TALVEN_LIBRARY_FILE, beside);
    const ToolRun host = runCopy(dir.file("bin"));
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.summary["library"].toString().toStdString(), resolved(beside));
}

TEST(LibrarySearch, ACopiedHostWithoutALibraryNeverFallsBackToTheBuildTree)
{
    ScratchDir dir;
    const ToolRun host = runCopy(dir.file("bin"));
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 3) << host.err;
    EXPECT_TRUE(
        contains(host.err, "cannot load library " + resolved(dir.file("bin")) + "/" + kLibraryName))
        << host.err;
    EXPECT_FALSE(contains(host.err, TALVEN_LIBRARY_FILE)) << host.err;
    EXPECT_EQ(host.summary["exit_code"].toInt(), 3);
    EXPECT_TRUE(host.summary["library"].isNull());
}

// A file that begins like a library of another build.
struct WrongBuildCase {
    const char *name;
    std::string head;
    const char *message;
};

void PrintTo(const WrongBuildCase &c, std::ostream *out) { *out << c.name; }

class LibraryOfAnotherBuild : public ::testing::TestWithParam<WrongBuildCase> {};

TEST_P(LibraryOfAnotherBuild, SaysWhichBuildToUse)
{
    ScratchDir dir;
    const std::string path = dir.file("library.so");
    std::ofstream(path, std::ios::binary) << GetParam().head << std::string(60, '\0');
    const ToolRun host = runTool(TALVEN_HOST_EXE, {"--json", "--library", path}, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 3) << host.err;
    EXPECT_TRUE(contains(host.err, path + GetParam().message)) << host.err;
}

const bool kHost64 = sizeof(void *) == 8;

INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryOfAnotherBuild,
    ::testing::Values(
        WrongBuildCase{
            "OtherWordSize",
            std::string("\x7f"
                        "ELF") +
                (kHost64 ? '\x01' : '\x02'),
            kHost64
                ? " is a 32-bit library and this talven-host is 64-bit; use the talven-host of a "
                  "32-bit build"
                : " is a 64-bit library and this talven-host is 32-bit; use the talven-host of a "
                  "64-bit build"},
        WrongBuildCase{"WindowsDll", "MZ",
                       " is a Windows DLL; load it with the Windows talven-host.exe"}),
    [](const ::testing::TestParamInfo<WrongBuildCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
