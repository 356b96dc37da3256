// SPDX-License-Identifier: MIT
// A program's options as one table, from which both the parsing of its
// command line and the listing of its --help come. Each option is taken
// as --name VALUE or --name=VALUE; a switch takes no value. --help, -h
// and /? ask for the help wherever they stand. What goes wrong reads the
// same in every program: "unknown option '--x'", "unexpected argument
// 'x'", "--x needs a value (N)", "--x takes no value", and for a value
// refused refusalText's "--x needs ..., not '...'".
#ifndef TALVEN_CLI_OPTION_TABLE_H
#define TALVEN_CLI_OPTION_TABLE_H

#include "cli/refusal.h"

#include <functional>
#include <string>
#include <vector>

namespace cli {

template <typename Settings> struct Option {
    const char *name;        // "--scans"
    const char *placeholder; // "N"; nullptr: a switch, which takes no value
    const char *help;        // wrapped in the listing; nullptr: not listed
    // Puts the value into the settings, or refuses it (takes.h has the
    // usual ones); a switch is handed "".
    std::function<Refused(Settings &, const std::string &value)> take;
};

enum class Outcome { Taken, Help, Failed };

// An option with its settings bound: what the parser and the listing see.
struct BoundOption {
    const char *name;
    const char *placeholder;
    const char *help;
    std::function<Refused(const std::string &value)> take;
};

// Takes `arguments` in order; stops at the first that fails (*error says
// why) or asks for the help. With `operands`, an argument that is not an
// option ("-" included) goes there, in order, instead of being refused.
Outcome parseBound(const std::vector<std::string> &arguments,
                   const std::vector<BoundOption> &options, std::string *error,
                   std::vector<std::string> *operands = nullptr);

// One entry per listed option, then --help: the name and placeholder from
// column 3, the help from column 25 (on a line of its own after a longer
// name), wrapped within 79 columns; a '\n' in the help starts a new line.
std::string helpListing(const std::vector<BoundOption> &options);

template <typename Settings>
std::vector<BoundOption> bindOptions(const std::vector<Option<Settings>> &table, Settings *settings)
{
    std::vector<BoundOption> bound;
    bound.reserve(table.size());
    for (const Option<Settings> &option : table)
        bound.push_back({option.name, option.placeholder, option.help,
                         [&option, settings](const std::string &value) {
                             return option.take(*settings, value);
                         }});
    return bound;
}

template <typename Settings>
Outcome parseArguments(const std::vector<std::string> &arguments,
                       const std::vector<Option<Settings>> &table, Settings *settings,
                       std::string *error, std::vector<std::string> *operands = nullptr)
{
    return parseBound(arguments, bindOptions(table, settings), error, operands);
}

template <typename Settings> std::string helpListing(const std::vector<Option<Settings>> &table)
{
    return helpListing(bindOptions<Settings>(table, nullptr));
}

// The program's arguments after its name, in UTF-8: argv[1] ..
// argv[argc - 1]; on Windows the wide command line instead, since argv
// holds only what the system code page can spell (arguments_windows.cpp).
std::vector<std::string> argumentsOf(int argc, char **argv);

// What a program prints on standard error for bad usage:
// "PROGRAM: ERROR\nTry 'PROGRAM --help'.\n".
std::string usageErrorText(const std::string &program, const std::string &error);

} // namespace cli

#endif
