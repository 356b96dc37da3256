// SPDX-License-Identifier: MIT
// Numbers as the tools' command lines take them. Each kind reads a text
// into a value, or refuses it, and says what it needs.
#ifndef TALVEN_CLI_NUMBERS_H
#define TALVEN_CLI_NUMBERS_H

#include <optional>
#include <string>

namespace cli {

// An optional '-' and decimal digits, nothing else (no '+', no blanks),
// from min to max.
struct WholeNumber {
    long long min;
    long long max;

    std::optional<long long> read(const std::string &text) const;
    std::string needs() const; // "a whole number from MIN to MAX"
};

// Decimal, with an optional fraction and exponent ("90", "90.5", ".5",
// "1e3"), from min to max.
struct Number {
    double min;
    double max;

    std::optional<double> read(const std::string &text) const;
    std::string needs() const; // "a number from MIN to MAX"
};

} // namespace cli

#endif
