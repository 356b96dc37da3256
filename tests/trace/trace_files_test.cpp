// SPDX-License-Identifier: MIT
// Every trace in TALVEN_TRACE_FOLDER, as the tests that ran against the
// trace build left them (TALVEN_TRACE_PLATFORM: linux or windows, which
// wrote them): each reads whole, without damage, from a load to its unload.
#include "tracefile/trace_reader.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace tracefile;

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> traces(const std::string &folder)
{
    std::vector<std::string> found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".trace") == 0)
                found.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    return found;
}

} // namespace

TEST(TraceFiles, EveryTraceOfTheRunReadsWholeFromItsLoadToItsUnload)
{
    const std::string folder = environment("TALVEN_TRACE_FOLDER");
    const uint16_t platform =
        environment("TALVEN_TRACE_PLATFORM") == "windows" ? kPlatformWindows : kPlatformLinux;
    const std::vector<std::string> files = traces(folder);
    ASSERT_FALSE(files.empty()) << "no trace in '" << folder << "'";
    uint64_t exchanges = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        TraceReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(in, TraceReader::Mode::kWhole, &error)) << error;
        const std::optional<Record> load = reader.slot(kLoad);
        ASSERT_TRUE(load);
        EXPECT_EQ(load->platform, platform);
        EXPECT_NE(load->libraryPath.find("TALVEN_TCP"), std::string::npos) << load->libraryPath;
        Record record;
        Record last;
        std::vector<uint64_t> seen(kLastKind + 1);
        while (reader.next(&record) == TraceReader::Step::kRecord) {
            ++seen[record.kind];
            exchanges += record.kind == kDataCom && record.has(kFlagBytesKept);
            last = record;
        }
        EXPECT_EQ(reader.stats().damagedBytes, 0u);
        EXPECT_EQ(last.kind, kUnload);
        EXPECT_EQ(reader.header().lost, 0u);
        for (uint16_t kind = kAddListOnceReadVar; kind <= kConstructor; ++kind) {
            if (kind != kComCommunication) {
                EXPECT_GE(reader.header().calls[kind], seen[kind]) << kindName(kind);
            }
        }
    }
    EXPECT_GT(exchanges, 0u) << "no reply kept in any of " << files.size() << " traces";
}
