// SPDX-License-Identifier: MIT
// Each kind of damage to a good reply, and what the decoder says about it.
#include "reply_damage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

std::string good() { return reply_damage::goodReply(); }

wire::DecodeResult decode(const std::string &bytes)
{
    // A std::string keeps a null after its last character, so a decoder reading one byte too far
    // would go unnoticed in the string itself.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end()); // exact size for sanitizers
    return wire::decodeReply(copy.data(), copy.size());
}

std::size_t line(int index) { return static_cast<std::size_t>(wire::dataLineOffset(index)); }

using reply_damage::Damage;
using wire::DecodeStatus;

class Damaged : public ::testing::TestWithParam<Damage> {};

TEST_P(Damaged, IsReportedWithWhatAndWhere)
{
    const Damage &damage = GetParam();
    std::string reply = good();
    damage.apply(&reply);
    const wire::DecodeResult r = decode(reply);
    EXPECT_EQ(r.status, damage.status) << wire::decodeStatusName(r.status) << ": " << r.error;
    // An entry with an empty error leaves the wording open, but the decoder must still give some
    // message.
    if (!damage.error.empty())
        EXPECT_EQ(r.error, damage.error);
    else
        EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.errorOffset, damage.offset) << r.error;
    EXPECT_EQ(r.deviceStatus, damage.deviceStatus);
    // A failed decode must not hand back a partly filled scan, even when the damage sits in the
    // last data line.
    if (r.status != DecodeStatus::Ok) {
        EXPECT_TRUE(r.scan.distances.empty());
    }
}

// googletest takes only letters, digits and underscores here and needs unique names, so two
// entries must not differ in punctuation alone: "ack echo: no line feed" becomes
// "ack_echo__no_line_feed". The cast is needed because isalnum is undefined for negative char
// values.
std::string caseName(const ::testing::TestParamInfo<Damage> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, Damaged, ::testing::ValuesIn(reply_damage::table()), caseName);

// A bad check character on each data line is reported with that line.
TEST(DamagedDataLine, EachLineNamesItself)
{
    const std::string base = good();
    for (int index = 0; index < wire::kDataLines; ++index) {
        std::string reply = base;
        const std::size_t checkAt =
            line(index) + static_cast<std::size_t>(wire::dataLineChars(index));
        const char expected = reply[checkAt];
        // 'o' (0x6F) is the top of the encoding, so it wraps to '0' and the wrong check character
        // stays in range.
        const char wrong = static_cast<char>(expected == 'o' ? '0' : expected + 1);
        reply[checkAt] = wrong;
        const wire::DecodeResult r = decode(reply);
        ASSERT_EQ(r.status, DecodeStatus::Invalid);
        EXPECT_EQ(r.error, "data line " + std::to_string(index + 1) + " of 36: check character '" +
                               wrong + "', expected '" + expected + "'");
        EXPECT_EQ(r.errorOffset, checkAt);
    }
}

// One changed data character anywhere: the check of its line fails.
TEST(DamagedDataLine, ChangedCharacterFailsItsLinesCheck)
{
    const std::string base = good();
    // 7 shares no factor with 3, so the steps hit the first, middle and last characters of
    // distances, and land several times in each line.
    for (int position = 0; position < wire::kDataChars; position += 7) {
        std::string reply = base;
        const std::size_t at = static_cast<std::size_t>(wire::dataCharOffset(position));
        // Adds 1 modulo 64 to the 6-bit value, so the character stays in range and the line's sum
        // moves by 1 modulo 64, even when 'o' becomes '0' (-63). The old check character therefore
        // cannot match.
        reply[at] = static_cast<char>(((reply[at] - 0x30 + 1) & 0x3F) + 0x30);
        const wire::DecodeResult r = decode(reply);
        ASSERT_EQ(r.status, DecodeStatus::Invalid);
        const std::string prefix =
            "data line " + std::to_string(position / 64 + 1) + " of 36: check character";
        EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
    }
}

} // namespace
