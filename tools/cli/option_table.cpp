// SPDX-License-Identifier: MIT
#include "cli/option_table.h"

#include <algorithm>
#include <optional>

namespace cli {

namespace {

constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kHelpWidth = 79;

bool asksForHelp(const std::string &name)
{
    return name == "--help" || name == "-h" || name == "/?";
}

const BoundOption *optionNamed(const std::vector<BoundOption> &options, const std::string &name)
{
    for (const BoundOption &option : options)
        if (name == option.name)
            return &option;
    return nullptr;
}

std::string notAnOption(const std::string &name)
{
    if (name.rfind('-', 0) == 0)
        return "unknown option '" + name + "'";
    return "unexpected argument '" + name + "'";
}

// `text` from the help column on, the cursor standing there.
std::string wrapped(const std::string &text)
{
    const std::string indent = "\n" + std::string(kHelpColumn, ' ');
    std::string out;
    std::size_t length = kHelpColumn;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        const std::string word = text.substr(at, end - at);
        if (length > kHelpColumn && length + 1 + word.size() > kHelpWidth) {
            out += indent;
            length = kHelpColumn;
        }
        if (length > kHelpColumn)
            out += ' ';
        out += word;
        length += (length > kHelpColumn ? 1 : 0) + word.size();
        if (end < text.size() && text[end] == '\n') {
            out += indent;
            length = kHelpColumn;
        }
        at = end + 1;
    }
    return out + "\n";
}

std::string listed(const BoundOption &option)
{
    std::string head = std::string("  ") + option.name;
    if (option.placeholder)
        head += std::string(" ") + option.placeholder;
    if (head.size() + 2 > kHelpColumn)
        head += "\n" + std::string(kHelpColumn, ' ');
    else
        head += std::string(kHelpColumn - head.size(), ' ');
    return head + wrapped(option.help);
}

} // namespace

Outcome parseBound(const std::vector<std::string> &arguments,
                   const std::vector<BoundOption> &options, std::string *error,
                   std::vector<std::string> *operands)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (operands && !asksForHelp(name) && (name == "-" || name.rfind('-', 0) != 0)) {
            operands->push_back(name);
            continue;
        }
        std::optional<std::string> value;
        const std::size_t equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (asksForHelp(name))
            return Outcome::Help;
        const BoundOption *option = optionNamed(options, name);
        if (!option) {
            *error = notAnOption(name);
            return Outcome::Failed;
        }
        if (!option->placeholder && value) {
            *error = name + " takes no value";
            return Outcome::Failed;
        }
        if (option->placeholder && !value) {
            if (i + 1 == arguments.size()) {
                *error = name + " needs a value (" + option->placeholder + ")";
                return Outcome::Failed;
            }
            value = arguments[++i];
        }
        if (Refused refused = option->take(value.value_or(std::string()))) {
            if (!option->placeholder)
                refused->given.reset();
            *error = refusalText(name, *refused);
            return Outcome::Failed;
        }
    }
    return Outcome::Taken;
}

std::string helpListing(const std::vector<BoundOption> &options)
{
    std::string listing;
    for (const BoundOption &option : options)
        if (option.help)
            listing += listed(option);
    return listing + listed({"--help", nullptr, "this text (also -h or /?)", {}});
}

std::string usageErrorText(const std::string &program, const std::string &error)
{
    return program + ": " + error + "\nTry '" + program + " --help'.\n";
}

} // namespace cli
