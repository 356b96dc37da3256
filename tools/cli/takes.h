// SPDX-License-Identifier: MIT
// The usual takes of an option table (option_table.h) or a key list
// (key_list.h): a value of one kind into a field of the settings, a
// switch, a parse of the settings' own, an option this build lacks.
//
//   {"--scans", "N", "scans to take", cli::into(&Options::scans, cli::WholeNumber{0, 100})},
//   {"--json", nullptr, "print JSON", cli::set(&Options::json)},
//
// A kind reads a text into an optional value and says what it needs:
// numbers.h, endpoint.h, and the texts and names below.
#ifndef TALVEN_CLI_TAKES_H
#define TALVEN_CLI_TAKES_H

#include "cli/refusal.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Any text, the empty one too.
struct AnyText {
    std::optional<std::string> read(const std::string &text) const { return text; }
    std::string needs() const { return "a text"; }
};

// Any text but the empty one: `what` is what it stands for ("a file name").
struct NonEmptyText {
    const char *what;

    std::optional<std::string> read(const std::string &text) const
    {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    }
    std::string needs() const { return what; }
};

// One of a few names, each standing for a value.
template <typename T> struct OneOf {
    std::vector<std::pair<std::string, T>> choices;

    std::optional<T> read(const std::string &text) const
    {
        for (const auto &choice : choices)
            if (text == choice.first)
                return choice.second;
        return std::nullopt;
    }
    std::string needs() const // "one of stop, loop"
    {
        std::string names;
        for (const auto &choice : choices)
            names += (names.empty() ? "" : ", ") + choice.first;
        return "one of " + names;
    }
};

// The value read by `kind` into `field`.
template <typename Owner, typename Field, typename Kind> auto into(Field Owner::*field, Kind kind)
{
    return [field, kind](Owner &owner, const std::string &text) -> Refused {
        const auto value = kind.read(text);
        if (!value)
            return Refusal{kind.needs(), text};
        owner.*field = static_cast<Field>(*value);
        return std::nullopt;
    };
}

// A switch that sets `field` to `value`.
template <typename Owner, typename Field> auto set(Field Owner::*field, Field value)
{
    return [field, value](Owner &owner, const std::string &) -> Refused {
        owner.*field = value;
        return std::nullopt;
    };
}

template <typename Owner> auto set(bool Owner::*field) { return set(field, true); }

// The value handed to `take`, which puts it into `field` or refuses it.
template <typename Owner, typename Field>
auto parsedBy(Field Owner::*field, Refused (*take)(const std::string &, Field *))
{
    return [field, take](Owner &owner, const std::string &text) {
        return take(text, &(owner.*field));
    };
}

// An option this build lacks, refused with what it needs ("a build with
// the live view"); listed nowhere.
inline auto absent(const std::string &needs)
{
    return [needs](auto &, const std::string &) -> Refused { return Refusal{needs, std::nullopt}; };
}

} // namespace cli

#endif
