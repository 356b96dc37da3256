// SPDX-License-Identifier: MIT
// Both tools' --version: the project's one version, the Qt versions, and
// the library talven-host would load. A host copied out of the build tree
// looks beside itself, then in its prefix's library folder, and never
// falls back to the library of the build tree.
#include "scratch_dir.h"
#include "tool_runs.h"

#include "talven_version.h"

#include <gtest/gtest.h>

#include <QtCore/QtGlobal>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::contains;
using testsupport::runTool;
using testsupport::ScratchDir;
using testsupport::ToolRun;

constexpr int kRunMs = 30000;

std::string libraryLine(const std::string &out)
{
    const std::size_t start = out.find("\nlibrary: ");
    if (start == std::string::npos)
        return {};
    const std::size_t end = out.find('\n', start + 1);
    return out.substr(start + 10, end == std::string::npos ? std::string::npos : end - start - 10);
}

void expectVersionRun(const ToolRun &run)
{
    ASSERT_TRUE(run.inTime);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST(ToolVersion, HostNamesItsVersionItsQtAndTheLibraryItWouldLoad)
{
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        std::string library;
    } cases[] = {
        {"default: the library built with it", {"--version"}, TALVEN_LIBRARY_FILE},
        {"--library after",
         {"--version", "--library", "/opt/x/libTALVEN_TCP.so.1"},
         "/opt/x/libTALVEN_TCP.so.1"},
        {"--library before", {"--library=/opt/y/lib.so", "--version"}, "/opt/y/lib.so"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(TALVEN_HOST_EXE, c.arguments, kRunMs);
        expectVersionRun(run);
        EXPECT_EQ(run.out.rfind("talven-host " TALVEN_VERSION "\n", 0), 0u) << run.out;
        EXPECT_TRUE(contains(run.out, "\nQt " + std::string(qVersion()) +
                                          " (talven-host built against " QT_VERSION_STR
                                          ", the library against " TALVEN_QT_BUILD_VERSION ")\n"))
            << run.out;
        EXPECT_EQ(libraryLine(run.out), c.library) << run.out;
    }
}

TEST(ToolVersion, SimulatorNamesItsVersionAndTheLibrarysQt)
{
    const ToolRun run = runTool(RANGEFINDER_SIM_EXE, {"--version"}, kRunMs);
    expectVersionRun(run);
    EXPECT_EQ(run.out, "rangefinder-sim " TALVEN_VERSION "\nTALVEN_TCP " TALVEN_VERSION
                       ", built against Qt " TALVEN_QT_BUILD_VERSION "\n");
}

// A prefix of its own: PREFIX/bin/talven-host, and the library where an
// install of this build would put it.
TEST(ToolVersion, ACopiedHostLooksBesideItselfThenInItsPrefix)
{
    const struct {
        const char *name;
        bool beside;
        bool inPrefix;
        bool expectBeside;
    } cases[] = {
        {"neither: beside, never the build tree's", false, false, true},
        {"in the prefix only", false, true, false},
        {"beside and in the prefix: beside", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir prefix;
        ASSERT_TRUE(prefix.valid());
        // Spelt as the host sees its own folder: links resolved.
        fs::create_directories(fs::path(prefix.path()) / "bin");
        const fs::path bin = fs::canonical(fs::path(prefix.path()) / "bin");
        const fs::path libraryFolder = fs::weakly_canonical(bin / TALVEN_INSTALLED_LIBRARY_FOLDER);
        fs::create_directories(libraryFolder);
        fs::copy_file(TALVEN_HOST_EXE, bin / "talven-host");
        const fs::path beside = bin / TALVEN_LIBRARY_LOAD_NAME;
        const fs::path installed = libraryFolder / TALVEN_LIBRARY_LOAD_NAME;
        if (c.beside)
            fs::copy_file(TALVEN_LIBRARY_FILE, beside);
        if (c.inPrefix)
            fs::copy_file(TALVEN_LIBRARY_FILE, installed);

        const ToolRun run = runTool((bin / "talven-host").string(), {"--version"}, kRunMs);
        expectVersionRun(run);
        EXPECT_EQ(libraryLine(run.out), (c.expectBeside ? beside : installed).string()) << run.out;
    }
}

} // namespace
