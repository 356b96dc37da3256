// SPDX-License-Identifier: MIT
// Every trace in TALVEN_TRACE_FOLDER, as the tests that ran against the
// trace build left them (TALVEN_TRACE_PLATFORM: linux or windows, which
// wrote them): each reads whole, without damage, from a load to its unload;
// and each status file beside them holds the documented lines in the
// platform's line ends.
#include "tracefile/trace_reader.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tracefile;

namespace {

// Checks the files that earlier runs left in the folder named by the environment. One test reads
// each trace from end to end and compares its records with the header's counters; the other splits
// each status file into lines by the platform's line end. Both find their files by suffix through
// filesOf, and an unset variable reads as an empty string.
std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Gives paths in the order readdir has them; a folder that cannot be opened gives an empty list.
std::vector<std::string> filesOf(const std::string &folder, const std::string &suffix)
{
    std::vector<std::string> found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The size test comes first, as it keeps the subtraction below from wrapping on short
            // names. A file named just like the suffix is left out.
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                found.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    return found;
}

std::vector<std::string> traces(const std::string &folder) { return filesOf(folder, ".trace"); }

} // namespace

TEST(TraceFiles, EveryTraceOfTheRunReadsWholeFromItsLoadToItsUnload)
{
    const std::string folder = environment("TALVEN_TRACE_FOLDER");
    // Any value but "windows", an unset one included, means Linux.
    const uint16_t platform =
        environment("TALVEN_TRACE_PLATFORM") == "windows" ? kPlatformWindows : kPlatformLinux;
    const std::vector<std::string> files = traces(folder);
    // Without this an empty folder would pass the loop with nothing checked.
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
        // Indexed by record kind, hence one more than the last kind.
        std::vector<uint64_t> seen(kLastKind + 1);
        // Any step other than a record ends the loop, so the checks after it tell a clean end from
        // damage.
        while (reader.next(&record) == TraceReader::Step::kRecord) {
            ++seen[record.kind];
            // Adds 1 for a DataCom record that kept its reply bytes, else 0.
            exchanges += record.kind == kDataCom && record.has(kFlagBytesKept);
            last = record;
        }
        EXPECT_EQ(reader.stats().damagedBytes, 0u);
        EXPECT_EQ(last.kind, kUnload);
        EXPECT_EQ(reader.header().lost, 0u);
        for (uint16_t kind = kAddListOnceReadVar; kind <= kConstructor; ++kind) {
            if (kind != kComCommunication) {
                // At least, not equal: the ring can overwrite old records, while the counter still
                // includes their calls.
                EXPECT_GE(reader.header().calls[kind], seen[kind]) << kindName(kind);
            }
        }
    }
    // Summed over all traces, so a single trace without replies is no failure.
    EXPECT_GT(exchanges, 0u) << "no reply kept in any of " << files.size() << " traces";
}

TEST(TraceFiles, EveryStatusFileHoldsTheDocumentedLinesInThePlatformsLineEnds)
{
    const std::string folder = environment("TALVEN_TRACE_FOLDER");
    const std::string end = environment("TALVEN_TRACE_PLATFORM") == "windows" ? "\r\n" : "\n";
    const std::vector<std::string> statuses = filesOf(folder, ".status.txt");
    EXPECT_EQ(statuses.size(), traces(folder).size());
    for (const std::string &path : statuses) {
        SCOPED_TRACE(path);
        // Binary mode keeps the line ends as they were written.
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        // With "\n", the text "a\nb\n" gives "a" from 0, then "b" from 2. Text after the last line
        // end fails the assertion.
        for (std::string::size_type at = 0; at < text.size();) {
            const std::string::size_type next = text.find(end, at);
            ASSERT_NE(next, std::string::npos) << "a last line without its line end";
            lines.push_back(text.substr(at, next - at));
            at = next + end.size();
        }
        // An assertion, as the checks below index three lines.
        ASSERT_EQ(lines.size(), 3u) << text;
        // Catches the other platform's style: a lone "\n" in a Windows file, or a "\r" in a Linux
        // one.
        for (const std::string &line : lines)
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a stray line end";
        // rfind from position 0 can match at the start alone, so this tests the line's beginning.
        EXPECT_EQ(lines[0].rfind("TALVEN_TCP trace build, process ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("settings: ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind("tracing into ", 0), 0u) << lines[2];
    }
}
