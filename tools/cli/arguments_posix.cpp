// SPDX-License-Identifier: MIT
#include "cli/option_table.h"

namespace cli {

std::vector<std::string> argumentsOf(int argc, char **argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace cli
