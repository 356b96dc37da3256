// SPDX-License-Identifier: MIT
#include "trace_site.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

// Sets up a scratch folder with a link to the trace library in it, then loads the library through
// that link and reads back the traces it leaves. The tests write any settings first, call load(),
// and make calls through api(), with exchange() doing one scan. files() and onlyFile() then find
// the trace by its ending, and readTrace() turns it into records in memory.
TraceSite::TraceSite()
{
    EXPECT_TRUE(dir_.valid());
    EXPECT_EQ(symlink(TALVEN_TRACE_LIBRARY_PATH, library().c_str()), 0) << library();
}

// The body runs before any member is destroyed, so the library is unloaded while dir_ still
// exists.
TraceSite::~TraceSite() { unload(); }

void TraceSite::writeSettings(const std::string &text) const
{
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // following load(). Earlier settings are replaced, not added to.
    std::ofstream(dir_.file(kSettingsName), std::ios::binary) << text;
}

bool TraceSite::load(const std::string &path)
{
    std::string error;
    if (library_.load(path.empty() ? library() : path, &error))
        return true;
    ADD_FAILURE() << error;
    return false;
}

std::vector<std::string> TraceSite::files(const std::string &suffix,
                                          const std::string &subfolder) const
{
    const std::string where = subfolder.empty()     ? folder()
                              : subfolder[0] == '/' ? subfolder
                                                    : dir_.file(subfolder);
    std::vector<std::string> found;
    // A folder that cannot be opened gives an empty list, not a test failure.
    if (DIR *dir = opendir(where.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The strict comparison leaves out a file named just ".trace" when that is the suffix,
            // and keeps the subtraction from wrapping on shorter names.
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                found.push_back(where + "/" + name);
        }
        closedir(dir);
    }
    // readdir() promises no order.
    std::sort(found.begin(), found.end());
    return found;
}

std::string TraceSite::onlyFile(const std::string &suffix, const std::string &subfolder) const
{
    const std::vector<std::string> found = files(suffix, subfolder);
    // With several matches the test fails but still gets the first by name.
    EXPECT_EQ(found.size(), 1u) << "files ending in " << suffix;
    return found.empty() ? std::string() : found.front();
}

std::optional<tracefile::Record> ReadTrace::slot(uint16_t kind) const
{
    for (const tracefile::Record &record : slots)
        if (record.kind == kind)
            return record;
    return std::nullopt;
}

ReadTrace readTrace(const std::string &path)
{
    ReadTrace trace;
    std::ifstream in(path, std::ios::binary);
    tracefile::TraceReader reader;
    if (!reader.open(in, tracefile::TraceReader::Mode::kWhole, &trace.error))
        return trace;
    for (uint16_t kind : {tracefile::kLoad, tracefile::kSetComInfo, tracefile::kFlashLocalRegister,
                          tracefile::kRegistCallBackFuncIntf})
        if (std::optional<tracefile::Record> slot = reader.slot(kind))
            trace.slots.push_back(*slot);
    tracefile::Record record;
    while (reader.next(&record) == tracefile::TraceReader::Step::kRecord)
        trace.records.push_back(record);
    trace.header = reader.header(); // with the records past the file's own header
    trace.stats = reader.stats();
    return trace;
}

bool exchange(const EntryPoints &api, uint8_t &trigger, const QByteArray &reply)
{
    // The byte registered through FlashLocalRegister has to be set before the poll. DataCom
    // follows even when no frame was offered.
    trigger = 1;
    const bool offered = api.ComCommunication() != nullptr;
    api.DataCom(&reply, 0);
    return offered;
}
