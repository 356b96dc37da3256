// SPDX-License-Identifier: MIT
// A site for the trace build: a folder of a test's own holding a link to
// the trace build of the library and, when a test writes one, its settings
// file, as a site engineer sets them up beside the host; the library is
// loaded from there and driven through its entry points as a host does.
#ifndef TALVEN_TESTS_TRACE_TRACE_SITE_H
#define TALVEN_TESTS_TRACE_TRACE_SITE_H

#include "loaded_driver.h"
#include "scratch_dir.h"
#include "tracefile/trace_reader.h"

#include <string>
#include <vector>

constexpr char kSettingsName[] = "TALVEN_TCP.trace.ini";

class TraceSite {
public:
    TraceSite(); // the folder and the link to TALVEN_TRACE_LIBRARY_PATH
    ~TraceSite();

    const std::string &folder() const { return dir_.path(); }
    std::string library() const { return dir_.file("libTALVEN_TCP.so.1"); }
    void writeSettings(const std::string &text) const;

    // Loads the library from the site (or from `path`); false and a test
    // failure if it cannot.
    bool load(const std::string &path = {});
    void unload() { library_.unload(); }
    const EntryPoints &api() const { return library_.entryPoints(); }

    // Files of the folder (or `subfolder`, in it or absolute) whose names
    // end in `suffix`.
    std::vector<std::string> files(const std::string &suffix,
                                   const std::string &subfolder = {}) const;
    std::string onlyFile(const std::string &suffix, const std::string &subfolder = {}) const;

private:
    testsupport::ScratchDir dir_;
    loader::DriverLibrary library_;
};

// A trace file read whole.
struct ReadTrace {
    std::string error; // empty if it opened
    tracefile::TraceHeader header;
    std::vector<tracefile::Record> records;
    tracefile::ReadStats stats;
    std::optional<tracefile::Record> slot(uint16_t kind) const;
    std::vector<tracefile::Record> slots;
};
ReadTrace readTrace(const std::string &path);

using testsupport::fileText;

// One scan exchange as a host makes it: the trigger byte to 1, a poll, the
// reply handed back; answers whether a frame was offered.
bool exchange(const EntryPoints &api, uint8_t &trigger, const QByteArray &reply);

#endif
