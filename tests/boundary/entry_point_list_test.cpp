// The public header's list of entry point names, which hosts generate their
// lookups from, against what the built library exports.
#include "loaded_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

TEST(EntryPointList, NamesEachExportedEntryPointOnceInByteOrder)
{
    const std::vector<std::string> listed = {
#define TALVEN_NAME(Name) #Name,
        TALVEN_ENTRY_POINTS(TALVEN_NAME)
#undef TALVEN_NAME
    };
    std::set<std::string> exported;
    for (const auto &symbol : librarySymbols("-D --defined-only"))
        if (symbol.first.rfind("_ZN10TALVEN_TCP", 0) != 0) // the constructor's two names
            exported.insert(symbol.first);

    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), exported);
    EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end(),
                                   [](const std::string &a, const std::string &b) {
                                       return a >= b;
                                   }) == listed.end())
        << "listed twice or out of byte order";
}
