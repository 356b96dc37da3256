// SPDX-License-Identifier: MIT
#include "cli/option_table.h"

#include "wide_text/wide_text.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace cli {

// argv is the command line in the system code page, where a name of
// another script has become '?' or a look-alike: the wide command line,
// split by the same rules, holds every character.
std::vector<std::string> argumentsOf(int argc, char **argv)
{
    int count = 0;
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(wide_text::utf8(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

} // namespace cli
