// SPDX-License-Identifier: MIT
#include "util/frame_utils_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Pins what ValueToHexChar and HexCharToValue return inside and outside the hex digits, up to the
// 32-bit extremes, and that 0 to 15 survive the trip through both.
const int32_t kMin = std::numeric_limits<int32_t>::min();
const int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(HexDigits, ValueToHexCharHasNoRangeCheck)
{
    // Up to 9 the rows add 48, above it 55: 16 gives 71, which is 'G'.
    const struct {
        int32_t value;
        int32_t character;
    } cases[] = {
        {0, '0'},  {9, '9'}, {10, 'A'},         {15, 'F'},         {16, 'G'},
        {-1, '/'}, {-48, 0}, {kMin, kMin + 48}, {kMax, kMin + 54}, // wraps in 32 bits, unmasked
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValueToHexChar(c.value), c.character) << "value " << c.value;
}

TEST(HexDigits, HexCharToValueHasNoErrorValue)
{
    // '0' to '?' lose 48, 'A' and above lose 55, so 'a' gives 97 - 55 = 42; '@', between them,
    // gives 0.
    const struct {
        int32_t character;
        int32_t value;
    } cases[] = {
        {kMin, 0}, {-1, 0},   {0, 0},    {'/', 0},  {'0', 0},  {'9', 9},   {':', 10},
        {';', 11}, {'<', 12}, {'=', 13}, {'>', 14}, {'?', 15}, {'@', 0},   {'A', 10},
        {'F', 15}, {'G', 16}, {'Z', 35}, {'a', 42}, {'f', 47}, {255, 200}, {kMax, kMax - 55},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexCharToValue(c.character), c.value) << "character " << c.character;
}

TEST(HexDigits, DigitsRoundTrip)
{
    for (int32_t v = 0; v <= 15; ++v)
        EXPECT_EQ(HexCharToValue(ValueToHexChar(v)), v);
}

} // namespace
