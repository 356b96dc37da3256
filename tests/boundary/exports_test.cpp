// SPDX-License-Identifier: MIT
// What the built library exports, as its dynamic symbol table says:
// exactly the 15 names hosts look up, listed here (the build writes its
// export list from the public header; the Windows DLL's table, ordinals and
// all, is read by tests/windows/check_dll_tables.sh), and so must the trace
// build. The ordinary build holds nothing of the trace.
#include "loaded_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::set<std::string> kExports = {
    "AddListOnceReadVar",
    "AddListReadVar",
    "AddListWriteVar",
    "ComCommunication",
    "DataCom",
    "FlashLocalRegister",
    "GetRegisterData",
    "PLCAddressChangeIntef",
    "QueryFinishFlag",
    "ReCreatReadVarList",
    "RegistCallBackFuncIntf",
    "SetComInfo",
    "SetRegisterData",
    "_ZN10TALVEN_TCPC1Ev",
    "_ZN10TALVEN_TCPC2Ev",
};

std::set<std::string> exportedBy(const std::string &library)
{
    std::set<std::string> names;
    for (const auto &symbol : librarySymbols("-D --defined-only", library))
        names.insert(symbol.first);
    return names;
}

} // namespace

TEST(ExportTable, TheBuiltLibraryExportsExactlyTheFifteenNames)
{
    EXPECT_EQ(exportedBy(TALVEN_LIBRARY_PATH), kExports);
}

#if defined(TALVEN_TRACE_LIBRARY_PATH)
TEST(ExportTable, TheTraceBuildExportsExactlyTheSameNames)
{
    EXPECT_EQ(exportedBy(TALVEN_TRACE_LIBRARY_PATH), kExports);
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
    const std::set<std::string> traceCalls = {"dladdr",
                                              "mmap",
                                              "mmap64",
                                              "munmap",
                                              "open",
                                              "open64",
                                              "openat",
                                              "getcwd",
                                              "getpid",
                                              "write",
                                              "read",
                                              "fstat",
                                              "fstat64",
                                              "unlink",
                                              "pread",
                                              "pread64",
                                              "pwritev",
                                              "pwritev64",
                                              "dup2",
                                              "mkdir",
                                              "stat",
                                              "syscall",
                                              "sched_yield",
                                              "clock_gettime",
                                              "secure_getenv",
                                              "posix_fallocate",
                                              "posix_fallocate64",
                                              "__tls_get_addr"};
    for (const std::string &name : libraryNames("-D --undefined-only"))
        EXPECT_EQ(traceCalls.count(name), 0u) << "the ordinary build imports " << name;
    for (std::string name : libraryNames("--defined-only")) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(name.find("trace"), std::string::npos) << "the ordinary build holds " << name;
    }
}

#if defined(TALVEN_TRACE_LIBRARY_PATH)
// Outside the export table, which is the same, the trace build carries a
// mark (an ELF note) by which talven-trace refuses it as the library to
// replay on; the ordinary build carries none.
TEST(BuildMark, TellsTheTraceBuildFromTheOrdinaryOne)
{
    for (const auto &[path, trace] : {std::pair<std::string, bool>{TALVEN_LIBRARY_PATH, false},
                                      {TALVEN_TRACE_LIBRARY_PATH, true}}) {
        loader::DriverLibrary library;
        std::string error;
        ASSERT_TRUE(library.load(path, &error)) << error;
        EXPECT_EQ(library.isTraceBuild(), trace) << path;
    }
}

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
