// SPDX-License-Identifier: MIT
#include "trace_tool_runs.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Sets up a folder in which a traced run leaves its trace, and runs the two programs on it. A
// TraceToolSite must exist before runTracedHost, which loads the library from it; trace() finds
// its file only after that run, and runTrace then reads it.
constexpr int kRunMs = 60000;

// The strict size test keeps the subtraction from wrapping, and a name that is only the ending,
// such as ".trace", does not match.
bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TraceToolSite::TraceToolSite(const std::string &library, const std::string &settings)
{
    EXPECT_TRUE(dir_.valid());
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole string is the name.
    const std::string name = library.substr(library.rfind('/') + 1);
    library_ = dir_.file(endsWith(name, ".dll") ? "TALVEN_TCP.dll" : "libTALVEN_TCP.so.1");
    // A symlink's relative target would resolve from the scratch folder, so `library` has to be an
    // absolute path here.
    if (endsWith(name, ".dll"))
        std::ofstream(library_, std::ios::binary)
            << std::ifstream(library, std::ios::binary).rdbuf();
    else
        EXPECT_EQ(symlink(library.c_str(), library_.c_str()), 0) << library_;
    std::ofstream(dir_.file("TALVEN_TCP.trace.ini"), std::ios::binary) << settings;
}

std::string TraceToolSite::trace() const
{
    std::vector<std::string> found;
    // A folder that cannot be opened leaves `found` empty and fails the count below.
    if (DIR *dir = opendir(folder().c_str())) {
        while (const dirent *entry = readdir(dir))
            if (endsWith(entry->d_name, ".trace"))
                found.push_back(dir_.file(entry->d_name));
        closedir(dir);
    }
    EXPECT_EQ(found.size(), 1u) << "trace files in " << folder();
    return found.size() == 1 ? found.front() : std::string();
}

testsupport::ToolRun runTracedHost(const TraceToolSite &site,
                                   const std::vector<std::string> &arguments)
{
    std::vector<std::string> all{"--library", site.library(), "--json", "--quiet", "--plot", ""};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return testsupport::runTool(testsupport::hostProgram(), all, kRunMs);
}

testsupport::ToolRun runTrace(const std::vector<std::string> &arguments)
{
    return testsupport::runTool(TALVEN_TRACE_TOOL_EXE, arguments, kRunMs);
}

std::vector<nlohmann::json> jsonLines(const std::string &out)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // With exceptions off, a bad line, an empty one included, yields a discarded value; it is
        // still kept, so entries match lines one to one.
        nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "not JSON: " << line;
        lines.push_back(std::move(value));
    }
    return lines;
}
