// SPDX-License-Identifier: MIT
#include "cli/numbers.h"

#include <charconv>
#include <system_error>

namespace cli {

namespace {

// The shortest text that reads back as `value`: 360, 0.5, 262143.
std::string shortest(double value)
{
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// The whole of `text` read as a T, or nothing.
template <typename T> std::optional<T> readAll(const std::string &text)
{
    T value{};
    const char *const end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<long long> WholeNumber::read(const std::string &text) const
{
    const std::optional<long long> value = readAll<long long>(text);
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return value;
}

std::string WholeNumber::needs() const
{
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

std::optional<double> Number::read(const std::string &text) const
{
    const std::optional<double> value = readAll<double>(text);
    // Also refuses "nan", which compares false with every bound.
    if (!value || !(*value >= min && *value <= max))
        return std::nullopt;
    return value;
}

std::string Number::needs() const
{
    return "a number from " + shortest(min) + " to " + shortest(max);
}

} // namespace cli
