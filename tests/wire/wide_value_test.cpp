// SPDX-License-Identifier: MIT
// encodeValue with more characters than a 32-bit value fills: the leading
// characters above its bits are '0', and decodeValue reads the value back.
#include "wire/reply_format.h"

#include <gtest/gtest.h>

#include <string>

TEST(WireEncoding, CharactersAboveTheValuesBitsAreZero)
{
    const struct {
        uint32_t value;
        int count;
        const char *chars;
    } cases[] = {
        {0xFFFFFFFFu, 6, "3ooooo"},  // bits 30 and 31 in the first character
        {0xFFFFFFFFu, 7, "03ooooo"}, // the first one from 7 characters on
        {0xFFFFFFFFu, 12, "0000003ooooo"}, {1234, 7, "00000CB"}, {0x80000000u, 8, "00200000"},
    };
    for (const auto &c : cases) {
        char out[16];
        wire::encodeValue(c.value, c.count, out);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.count)), c.chars) << c.count;
        EXPECT_EQ(wire::decodeValue(out, c.count), c.value) << c.chars;
    }
}
