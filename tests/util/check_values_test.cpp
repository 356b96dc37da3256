// SPDX-License-Identifier: MIT
#include "util/frame_utils_p.h"

#include <boost/crc.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the byte sum, CRC-16, LRC and XOR routines against fixed values, at the longest length a
// 16-bit count can hold, against Boost's CRC, and by the way a check value cancels its own data.
// The random tests use fixed seeds, so a failure repeats with the same standard library.
std::vector<uint8_t> Bytes(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct CheckCase {
    const char *name;
    std::vector<uint8_t> bytes;
    uint32_t byteSum;
    uint16_t crc16;
    // Wider than a byte because the LRC runs from 1 to 256: a sum that is a multiple of 256, the
    // empty run's 0 included, gives 256 and not 0.
    uint16_t lrc;
    uint8_t xorCheck;
};

TEST(CheckValues, TableOfRuns)
{
    // For the digits the sum is 477, 477 mod 256 is 221, and 256 - 221 is 35, the 0x23 of the LRC
    // column.
    const CheckCase cases[] = {
        {"empty", {}, 0, 0xFFFF, 256, 0},
        {"abc", Bytes("abc"), 294, 0x5749, 218, 0x60},
        {"digits 1-9", Bytes("123456789"), 477, 0x4B37, 0x23, 0x31},
        {"0x80 0x80: sum a multiple of 256", {0x80, 0x80}, 256, 0xD061, 256, 0},
        {"single 0x01", {0x01}, 1, 0x807E, 255, 0x01},
        {"single 0x00", {0x00}, 0, 0x40BF, 256, 0x00},
        {"single 0xFF", {0xFF}, 255, 0x00FF, 1, 0xFF},
        {"two equal bytes", {0x5A, 0x5A}, 180, 0x2BBB, 76, 0},
        {"Modbus read request", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 14, 0xCDC5, 242, 0x08},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case passes a null pointer with length 0, so the routines must not read
        // through it.
        const uint8_t *p = c.bytes.empty() ? nullptr : c.bytes.data();
        const uint16_t n = static_cast<uint16_t>(c.bytes.size());
        EXPECT_EQ(CalcByteSum(p, n), c.byteSum);
        EXPECT_EQ(CalcCrc16(p, n), c.crc16);
        EXPECT_EQ(CalcLrc(p, n), c.lrc);
        EXPECT_EQ(CalcXorCheck(p, n), c.xorCheck);
    }
}

TEST(CheckValues, LongestRunOfFFNeverWraps)
{
    const std::vector<uint8_t> run(65535, 0xFF);
    // 65535 * 255; a 16-bit sum would already wrap at the 258th byte of 0xFF.
    EXPECT_EQ(CalcByteSum(run.data(), 65535), 16711425u);
    EXPECT_EQ(CalcLrc(run.data(), 65535), 255u);      // the sum is 1 mod 256
    EXPECT_EQ(CalcXorCheck(run.data(), 65535), 0xFF); // odd count
}

// Random slices of one buffer, so that a routine reading one byte too many or
// too few gets a different value than the reference over the same slice.
TEST(CheckValues, Crc16MatchesBoostOverRandomRuns)
{
    std::mt19937 random(20240503u);
    // Room for the highest start plus the longest run: 65536 + 65535 = 131071, one less than the
    // buffer's size.
    std::vector<uint8_t> buffer(2 * 65536);
    for (uint8_t &b : buffer)
        b = static_cast<uint8_t>(random());

    // Lengths on both sides of 8, 256 and 32768, up to the 65535 that the uint16_t length allows;
    // random ones follow, half of them short.
    std::vector<uint32_t> lengths = {0,   1,   2,    3,     7,     8,     9,    255,
                                     256, 257, 4096, 32767, 32768, 65534, 65535};
    std::uniform_int_distribution<uint32_t> anyLength(0, 65535);
    std::uniform_int_distribution<uint32_t> shortLength(0, 64);
    for (int i = 0; i < 100; ++i) {
        lengths.push_back(anyLength(random));
        lengths.push_back(shortLength(random));
    }

    std::uniform_int_distribution<uint32_t> anyStart(0, 65536);
    for (uint32_t length : lengths) {
        const uint8_t *run = buffer.data() + anyStart(random);
        // Polynomial 0x8005, start value 0xFFFF, no final XOR, input and output reflected: the CRC
        // of Modbus. It is built anew for each run because process_bytes carries its remainder on.
        boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true> reference;
        reference.process_bytes(run, length);
        ASSERT_EQ(CalcCrc16(run, static_cast<uint16_t>(length)), reference.checksum())
            << "length " << length;
    }
}

// What a receiver checks: the data plus its LRC byte sums to 0 mod 256, and
// the data plus its XOR byte XORs to 0.
TEST(CheckValues, CheckBytesCancelTheRun)
{
    std::mt19937 random(7u);
    // Up to 300, so that runs of 0 and of more than 256 bytes can both occur.
    std::uniform_int_distribution<int> length(0, 300);
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> run(length(random));
        for (uint8_t &b : run)
            b = static_cast<uint8_t>(random());
        const uint16_t n = static_cast<uint16_t>(run.size());
        const uint8_t *p = run.empty() ? nullptr : run.data();

        const uint16_t lrc = CalcLrc(p, n);
        ASSERT_GE(lrc, 1u);
        ASSERT_LE(lrc, 256u);
        ASSERT_EQ((CalcByteSum(p, n) + lrc) % 256, 0u) << "length " << n;

        const uint8_t check = CalcXorCheck(p, n);
        // Appending may move the vector's storage and leave `p` dangling, so the check below takes
        // run.data() again; `n` still counts the data without its check byte.
        run.push_back(check);
        ASSERT_EQ(CalcXorCheck(run.data(), static_cast<uint16_t>(n + 1)), 0) << "length " << n;
    }
}

} // namespace
