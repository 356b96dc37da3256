// The export table is stated three times (public header, Linux version
// script, Windows module-definition file) and once more by the built
// library itself; all four must name the same 15 symbols, and so must the
// trace build. The ordinary build holds nothing of the trace.
#include "loaded_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace {

const std::set<std::string> kConstructors = {"_ZN10TALVEN_TCPC1Ev", "_ZN10TALVEN_TCPC2Ev"};

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::smatch> matches(const std::string &text, const std::regex &pattern)
{
    return {std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()};
}

std::set<std::string> headerEntryPoints()
{
    const std::string header = readFile(TALVEN_SOURCE_DIR "/driver/talven_tcp.h");
    std::set<std::string> names;
    for (const std::smatch &m :
         matches(header, std::regex(R"(^TALVEN_API[^;(]*?(\w+)\s*\()", std::regex::multiline)))
        names.insert(m[1]);
    return names;
}

struct DefEntry {
    std::string name;
    int ordinal;
};

std::vector<DefEntry> moduleDefinition()
{
    const std::string def = readFile(TALVEN_SOURCE_DIR "/driver/TALVEN_TCP.def");
    std::vector<DefEntry> entries;
    for (const std::smatch &m :
         matches(def, std::regex(R"(^\s*(\w+)\s+@(\d+)\s*$)", std::regex::multiline)))
        entries.push_back({m[1], std::stoi(m[2])});
    return entries;
}

std::set<std::string> versionScript()
{
    const std::string map = readFile(TALVEN_SOURCE_DIR "/driver/TALVEN_TCP.map");
    const auto global = map.find("global:");
    const auto local = map.find("local:");
    EXPECT_NE(global, std::string::npos);
    EXPECT_NE(local, std::string::npos);
    const std::string globals = map.substr(global + 7, local - global - 7);
    std::set<std::string> names;
    for (const std::smatch &m : matches(globals, std::regex(R"((\w+)\s*;)")))
        names.insert(m[1]);
    return names;
}

std::set<std::string> dynamicSymbols()
{
    std::set<std::string> names;
    for (const auto &symbol : librarySymbols("-D --defined-only"))
        names.insert(symbol.first);
    return names;
}

std::set<std::string> expectedExports()
{
    std::set<std::string> names = headerEntryPoints();
    names.insert(kConstructors.begin(), kConstructors.end());
    return names;
}

} // namespace

TEST(ExportTable, ThePublicHeaderDeclaresTheThirteenEntryPoints)
{
    EXPECT_EQ(headerEntryPoints(),
              (std::set<std::string>{"AddListOnceReadVar", "AddListReadVar", "AddListWriteVar",
                                     "ComCommunication", "DataCom", "FlashLocalRegister",
                                     "GetRegisterData", "PLCAddressChangeIntef", "QueryFinishFlag",
                                     "ReCreatReadVarList", "RegistCallBackFuncIntf", "SetComInfo",
                                     "SetRegisterData"}));
}

TEST(ExportTable, ModuleDefinitionListsTheSameNamesInByteOrderWithOrdinalsOneToFifteen)
{
    const std::vector<DefEntry> entries = moduleDefinition();
    ASSERT_EQ(entries.size(), 15u);
    std::set<std::string> names;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].ordinal, int(i + 1)) << entries[i].name;
        if (i > 0) {
            EXPECT_LT(entries[i - 1].name, entries[i].name) << "byte order";
        }
        names.insert(entries[i].name);
    }
    EXPECT_EQ(names, expectedExports());
}

TEST(ExportTable, VersionScriptExportsTheSameNames)
{
    EXPECT_EQ(versionScript(), expectedExports());
}

TEST(ExportTable, TheBuiltLibraryExportsExactlyThoseNames)
{
    EXPECT_EQ(dynamicSymbols(), expectedExports());
}

#if defined(TALVEN_TRACE_LIBRARY_PATH)
TEST(ExportTable, TheTraceBuildExportsExactlyTheSameNames)
{
    std::set<std::string> names;
    for (const auto &symbol : librarySymbols("-D --defined-only", TALVEN_TRACE_LIBRARY_PATH))
        names.insert(symbol.first);
    EXPECT_EQ(names, expectedExports());
}
#endif

namespace {

// The last field of each line `nm OPTIONS` prints for a library (the
// ordinary build unless named), without its symbol version.
std::vector<std::string> libraryNames(const std::string &options,
                                      const std::string &library = TALVEN_LIBRARY_PATH)
{
    std::vector<std::string> names;
    const std::string command = "nm " + options + " '" + library + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field)
            last = field;
        names.push_back(last.substr(0, last.find('@')));
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

} // namespace

TEST(ImportTable, TheOrdinaryBuildCallsNothingThatTheTraceBuildAddsAndHoldsNoneOfItsCode)
{
    const std::set<std::string> traceCalls = {
        "dladdr",          "mmap",   "mmap64",        "munmap",  "open",   "open64", "openat",
        "posix_fallocate", "getcwd", "clock_gettime", "syscall", "getpid", "write",  "read",
        "fstat",           "unlink", "__tls_get_addr"};
    for (const std::string &name : libraryNames("-D --undefined-only"))
        EXPECT_EQ(traceCalls.count(name), 0u) << "the ordinary build imports " << name;
    for (std::string name : libraryNames("--defined-only")) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(name.find("trace"), std::string::npos) << "the ordinary build holds " << name;
    }
}

#if defined(TALVEN_TRACE_LIBRARY_PATH)
// Thread-local variables of a library loaded by dlopen are reached through
// __tls_get_addr, whose blocks GCC 12's LeakSanitizer may misread and crash
// on at the host's exit; the trace build keeps its thread's values under
// pthread keys instead.
TEST(ImportTable, TheTraceBuildHoldsNoDynamicThreadLocalStorage)
{
    const std::vector<std::string> imports =
        libraryNames("-D --undefined-only", TALVEN_TRACE_LIBRARY_PATH);
    ASSERT_FALSE(imports.empty());
    for (const char *name : {"__tls_get_addr", "___tls_get_addr"})
        EXPECT_EQ(std::find(imports.begin(), imports.end(), name), imports.end())
            << "the trace build imports " << name;
}
#endif
