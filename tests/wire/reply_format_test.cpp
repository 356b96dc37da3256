// SPDX-License-Identifier: MIT
// The encoder against the reply built by hand in reference_reply.h, which
// states the format; the good reply, the round trip, and
// isCompleteErrorReply.
#include "wire/reply_format.h"

#include "reference_reply.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Tests the codec in stages: layout constants and single characters first, then whole replies
// encoded and decoded, then damaged ones, and last the recognition of a finished error reply.
// Expected bytes come from literals or the reference code, so a mistake shared by encoder and
// decoder still shows although a round trip would hide it. Several tests use this scan and depend
// on particular steps in it: 0 to 3 hold 0, 1, 19 and 20, step 21 holds 4227 and step 42 holds
// 0x3FFFF.
wire::Scan sampleScan()
{
    wire::Scan scan;
    scan.timestamp = reference::kSampleTimestamp;
    scan.distances = reference::sampleDistances();
    return scan;
}

// The sizes are literals, so a changed constant fails here even if the others follow it. The total
// is 47 bytes ahead of the data, 2283 characters, a check character and LF for each of 36 lines,
// and a closing LF: 47 + 2283 + 72 + 1 = 2403.
TEST(WireConstants, RequestAndLayout)
{
    EXPECT_EQ(std::string(scan::kScanRequest), "MD0000076001101\n");
    EXPECT_EQ(std::string(scan::kScanRequest).size(),
              static_cast<std::size_t>(scan::kScanRequestLength));
    EXPECT_EQ(std::string(wire::kScanEcho), "MD0000076001100\n");
    EXPECT_EQ(scan::kReplyLength, 2403);
    EXPECT_EQ(wire::kAckLength, 21);
    EXPECT_EQ(wire::kScanMessageLength, 2382);
    EXPECT_EQ(wire::kDataChars, 2283);
    EXPECT_EQ(wire::kDataLines, 36);
    EXPECT_EQ(wire::kLastDataLineChars, 43);
    EXPECT_EQ(wire::dataLineOffset(0), 47);
    EXPECT_EQ(wire::dataLineOffset(35), 47 + 35 * 66);
    // A full line takes 66 bytes: character 63 sits at 110, the check character and LF at 111 and
    // 112, and character 64 at 113.
    EXPECT_EQ(wire::dataCharOffset(63), 47 + 63);
    EXPECT_EQ(wire::dataCharOffset(64), 47 + 66);
}

// The check character is the low six bits of the sum, plus '0'. "00" sums to 96, which leaves 32
// and gives 80, 'P'; "99" sums to 114, which leaves 50 and gives 98, 'b'.
TEST(WireEncoding, CheckCharacter)
{
    EXPECT_EQ(wire::checkCharacter("00", 2), 'P');
    EXPECT_EQ(wire::checkCharacter("99", 2), 'b');
    EXPECT_EQ(wire::checkCharacter("", 0), '0');
    const std::string line(64, 'o');
    EXPECT_EQ(wire::checkCharacter(line.data(), line.size()), reference::check(line));
}

// Each character carries six bits as its code minus '0', the highest bits first: "CB" is 19 and
// 18, so 19 * 64 + 18 = 1234.
TEST(WireEncoding, SixBitCharacters)
{
    // The worked examples of the range finder's protocol description.
    EXPECT_EQ(wire::decodeValue("CB", 2), 1234u);
    EXPECT_EQ(wire::decodeValue("1Dh", 3), 5432u);
    EXPECT_EQ(wire::decodeValue("m2@0", 4), 16000000u);
    // Room for the characters alone: the strings below are built with an explicit count and need
    // no terminating null.
    char out[4];
    wire::encodeValue(5432, 3, out);
    EXPECT_EQ(std::string(out, 3), "1Dh");
    wire::encodeValue(16000000, 4, out);
    EXPECT_EQ(std::string(out, 4), "m2@0");
    wire::encodeValue(0, 3, out);
    EXPECT_EQ(std::string(out, 3), "000");
    wire::encodeValue(0x3FFFF, 3, out);
    EXPECT_EQ(std::string(out, 3), "ooo");
    EXPECT_TRUE(wire::isEncodedCharacter('0'));
    EXPECT_TRUE(wire::isEncodedCharacter('o'));
    // '/' and 'p' are the direct neighbours of the range '0' to 'o'.
    EXPECT_FALSE(wire::isEncodedCharacter('/'));
    EXPECT_FALSE(wire::isEncodedCharacter('p'));
    // This is '0' with its top bit set, negative where char is signed; it must not pass for '0' by
    // losing that bit.
    EXPECT_FALSE(wire::isEncodedCharacter('\xB0'));
}

TEST(WireEncoding, ReplyMatchesTheDescription)
{
    const wire::Scan scan = sampleScan();
    const std::string encoded = wire::encodeReply(scan);
    // Fatal, unlike the checks after it, because they index and cut the string at offsets a
    // shorter one would not have.
    ASSERT_EQ(encoded.size(), 2403u);
    EXPECT_EQ(encoded, reference::reply(scan.timestamp, scan.distances));
    EXPECT_EQ(encoded.substr(0, 41), "MD0000076001101\n00P\n\nMD0000076001100\n99b\n");
    EXPECT_EQ(encoded.substr(2402), "\n");
    // 35 full lines and one of 43, each with check and LF.
    for (int line = 0; line < 36; ++line) {
        const std::size_t at = static_cast<std::size_t>(wire::dataLineOffset(line));
        const std::size_t chars = line == 35 ? 43 : 64;
        EXPECT_EQ(encoded[at + chars + 1], '\n') << "data line " << line + 1;
        EXPECT_EQ(encoded[at + chars], reference::check(encoded.substr(at, chars)));
    }
}

TEST(WireEncoding, DistanceStraddlingTwoLines)
{
    const wire::Scan scan = sampleScan();
    const std::string encoded = wire::encodeReply(scan);
    // Step 21 is characters 63, 64, 65: the last of line 1, the first two of line 2.
    const std::size_t line1 = static_cast<std::size_t>(wire::dataLineOffset(0));
    const std::size_t line2 = static_cast<std::size_t>(wire::dataLineOffset(1));
    EXPECT_EQ(encoded[line1 + 63], '1');
    // The check character at offset 64 and this LF lie between the first character of the step and
    // the other two, so a decoder has to skip them to join "123": 1 * 4096 + 2 * 64 + 3 = 4227.
    EXPECT_EQ(encoded[line1 + 65], '\n');
    EXPECT_EQ(encoded.substr(line2, 2), "23");

    const wire::DecodeResult r = wire::decodeReply(encoded);
    ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << r.error;
    EXPECT_EQ(r.scan.distances[21], 4227u);
    EXPECT_EQ(r.scan.distances[42], 0x3FFFFu);
}

TEST(WireEncoding, ClampsAndPads)
{
    wire::Scan scan;
    scan.timestamp = 0x1234567; // 25 bits: sent as its low 24
    // 0x40005 needs 19 bits and is clamped to 0x3FFFF; cutting it to 18 bits, as is done with the
    // timestamp, would turn it into 5.
    scan.distances = {0x40005, 7, 300};
    const wire::DecodeResult r = wire::decodeReply(wire::encodeReply(scan));
    ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << r.error;
    EXPECT_EQ(r.scan.timestamp, 0x234567u);
    ASSERT_EQ(r.scan.distances.size(), 761u);
    EXPECT_EQ(r.scan.distances[0], 0x3FFFFu);
    EXPECT_EQ(r.scan.distances[1], 7u);
    EXPECT_EQ(r.scan.distances[2], 300u);
    for (std::size_t s = 3; s < 761; ++s)
        ASSERT_EQ(r.scan.distances[s], 0u) << s;

    scan.distances.assign(800, 1000); // extra steps are not sent
    EXPECT_EQ(wire::encodeReply(scan).size(), 2403u);
}

// The LF of the request is optional, and either way exactly one ends the echo. "50" sums to 101,
// which leaves 37 and gives 85, 'U'.
TEST(WireEncoding, StatusReply)
{
    EXPECT_EQ(wire::encodeStatusReply("MD0000076001101\n", "50"), "MD0000076001101\n50U\n\n");
    EXPECT_EQ(wire::encodeStatusReply("MD0000076001101", "50"), "MD0000076001101\n50U\n\n");
    EXPECT_EQ(wire::encodeStatusReply("XX\n", "04"),
              std::string("XX\n04") + reference::check("04") + "\n\n");
}

// The input is the reference reply and not the output of encodeReply, so the decoder is judged on
// its own.
TEST(WireDecode, GoodReply)
{
    const wire::Scan scan = sampleScan();
    const wire::DecodeResult r =
        wire::decodeReply(reference::reply(scan.timestamp, scan.distances));
    ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << r.error;
    EXPECT_TRUE(r.error.empty());
    EXPECT_TRUE(r.deviceStatus.empty());
    EXPECT_EQ(r.scan.timestamp, reference::kSampleTimestamp);
    EXPECT_EQ(r.scan.distances, scan.distances);
}

// Decoding hands on small values unchanged; whether one counts as a distance is left to
// isValidDistance, whose lower limit lies between 19 and 20.
TEST(WireDecode, ValuesBelowTwentyKeptButNotValid)
{
    const wire::Scan scan = sampleScan();
    const wire::DecodeResult r = wire::decodeReply(wire::encodeReply(scan));
    ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << r.error;
    EXPECT_EQ(r.scan.distances[0], 0u);
    EXPECT_EQ(r.scan.distances[1], 1u);
    EXPECT_EQ(r.scan.distances[2], 19u);
    EXPECT_EQ(r.scan.distances[3], 20u);
    EXPECT_FALSE(wire::isValidDistance(r.scan.distances[0]));
    EXPECT_FALSE(wire::isValidDistance(r.scan.distances[1]));
    EXPECT_FALSE(wire::isValidDistance(r.scan.distances[2]));
    EXPECT_TRUE(wire::isValidDistance(r.scan.distances[3]));
    EXPECT_TRUE(wire::isValidDistance(wire::kMaxDistance));
}

TEST(WireDecode, RoundTrip)
{
    // With a fixed seed std::mt19937 gives the same numbers on every run, so a failure can be
    // repeated.
    std::mt19937 random(20240601);
    for (int round = 0; round < 200; ++round) {
        wire::Scan scan;
        scan.timestamp = random() & wire::kTimestampMask;
        scan.distances.resize(761);
        // Odd rounds stay below 6000, where the leading character is '0' or '1'; even rounds use
        // all 18 bits.
        for (uint32_t &d : scan.distances)
            d = round % 2 ? random() % 6000 : random() & wire::kMaxDistance;
        const std::string encoded = wire::encodeReply(scan);
        ASSERT_EQ(encoded.size(), 2403u);
        const wire::DecodeResult r = wire::decodeReply(encoded);
        ASSERT_EQ(r.status, wire::DecodeStatus::Ok) << r.error;
        ASSERT_EQ(r.scan.timestamp, scan.timestamp);
        ASSERT_EQ(r.scan.distances, scan.distances);
    }
}

TEST(WireDecode, DeviceErrorInTheAcknowledgement)
{
    const std::string reply = "MD0000076001101\n50U\n\n";
    const wire::DecodeResult r = wire::decodeReply(reply);
    EXPECT_EQ(r.status, wire::DecodeStatus::DeviceError);
    EXPECT_EQ(r.deviceStatus, "50");
    EXPECT_EQ(r.error, "device error status \"50\" in the acknowledgement");
    // The offset is that of the first status digit, right after the 16 bytes of the echo.
    EXPECT_EQ(r.errorOffset, 16u);

    // As a host reads it back from its registers: stale bytes after it.
    std::string registers = wire::encodeReply(sampleScan());
    // The error reply is 21 bytes, just as long as the acknowledgement it overwrites, so a
    // well-formed scan still follows at its usual place. The decoder has to stop at the status and
    // not read on.
    registers.replace(0, reply.size(), reply);
    const wire::DecodeResult fromRegisters = wire::decodeReply(registers);
    EXPECT_EQ(fromRegisters.status, wire::DecodeStatus::DeviceError);
    EXPECT_EQ(fromRegisters.deviceStatus, "50");
}

TEST(WireDecode, DeviceErrorInTheScan)
{
    const std::string status = "07";
    const std::string reply =
        reference::acknowledgement() + "MD0000076001100\n" + reference::checkedLine(status) + "\n";
    // 21 bytes of acknowledgement, 16 of echo, 4 for the status line and 1 for the empty line; the
    // status therefore starts at 21 + 16 = 37.
    ASSERT_EQ(reply.size(), 42u);
    const wire::DecodeResult r = wire::decodeReply(reply);
    EXPECT_EQ(r.status, wire::DecodeStatus::DeviceError);
    EXPECT_EQ(r.deviceStatus, "07");
    EXPECT_EQ(r.error, "device error status \"07\" in the scan");
    EXPECT_EQ(r.errorOffset, 37u);
}

TEST(WireDecode, NoBytes)
{
    EXPECT_EQ(wire::decodeReply(nullptr, 0).status, wire::DecodeStatus::Invalid);
    // The length is that of a full reply, so only the null pointer can be the reason for refusal.
    EXPECT_EQ(wire::decodeReply(nullptr, 2403).status, wire::DecodeStatus::Invalid);
    const uint8_t one = 'M';
    EXPECT_EQ(wire::decodeReply(&one, 1).status, wire::DecodeStatus::Invalid);
}

TEST(WireDecode, EveryPrefixIsTooShort)
{
    const std::string good = wire::encodeReply(sampleScan());
    // Prefixes that hold a complete good acknowledgement are too short as well: there is no
    // partial success.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // Heap copies of exactly n bytes, so that a sanitizer sees any
        // read past the end.
        std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        const wire::DecodeResult r = wire::decodeReply(prefix.data(), prefix.size());
        ASSERT_EQ(r.status, wire::DecodeStatus::Invalid) << n;
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with this text but may continue after it.
        ASSERT_EQ(r.error.rfind("reply is " + std::to_string(n) + " bytes, expected 2403", 0), 0u)
            << n << ": " << r.error;
    }
}

// Random damage: never a crash or an out-of-bounds read, and whatever is
// accepted is exactly what the encoder would write for the decoded scan.
TEST(WireDecode, RandomDamageIsRejectedOrExact)
{
    const std::string good = wire::encodeReply(sampleScan());
    std::mt19937 random(7);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = good;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The test for empty keeps the modulo from dividing by zero; an insertion then goes to
            // position 0.
            const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
            switch (random() % 4) {
            case 0:
                if (!bytes.empty())
                    bytes[at] = static_cast<char>(random());
                break;
            case 1:
                // Adding 64 to a data character leaves the low six bits of the sum alone, so the
                // check character still fits. '0' becomes 'p', which only the range test on
                // characters can catch.
                if (!bytes.empty())
                    bytes[at] = static_cast<char>(bytes[at] + 64); // keeps the line's sum
                break;
            case 2:
                if (!bytes.empty())
                    bytes.erase(at, 1);
                break;
            default: bytes.insert(at, 1, static_cast<char>(random())); break;
            }
        }
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        const wire::DecodeResult r = wire::decodeReply(copy.data(), copy.size());
        if (r.status == wire::DecodeStatus::Ok) {
            ++accepted;
            ASSERT_EQ(wire::encodeReply(r.scan), bytes);
        } else {
            ASSERT_FALSE(r.error.empty());
            // The offset may equal the size, one past the last byte, but go no further.
            ASSERT_LE(r.errorOffset, copy.size());
        }
    }
    // A byte may be overwritten with its own value, or an erase may undo an insertion. The limit
    // allows fewer than 100 such cases in 20000 rounds.
    EXPECT_LT(accepted, 100); // damage of the right kind can cancel out, rarely
}

TEST(WireCompleteError, Cases)
{
    const std::string good = wire::encodeReply(sampleScan());
    const std::string ackError = "MD0000076001101\n50U\n\n";
    const std::string scanError =
        reference::acknowledgement() + "MD0000076001100\n" + reference::checkedLine("50") + "\n";

    EXPECT_TRUE(wire::isCompleteErrorReply(ackError));
    EXPECT_TRUE(wire::isCompleteErrorReply(scanError));
    EXPECT_TRUE(wire::isCompleteErrorReply(ackError + good)); // stale bytes after it
    EXPECT_TRUE(wire::isCompleteErrorReply(scanError + "junk"));
    // The text of the echo is not compared with the scan request: a two-character echo does as
    // well.
    EXPECT_TRUE(
        wire::isCompleteErrorReply("XX\n04" + std::string(1, reference::check("04")) + "\n\n"));
    // The check character is for the decoder to judge.
    EXPECT_TRUE(wire::isCompleteErrorReply("MD0000076001101\n50Z\n\n"));

    EXPECT_FALSE(wire::isCompleteErrorReply(nullptr, 0));
    EXPECT_FALSE(wire::isCompleteErrorReply(nullptr, 21));
    EXPECT_FALSE(wire::isCompleteErrorReply(""));
    EXPECT_FALSE(wire::isCompleteErrorReply(good));
    // At n = 21 this is a whole acknowledgement with its empty line, the same shape as an error
    // reply; only the status "00" tells them apart.
    for (std::size_t n = 0; n <= good.size(); ++n)
        ASSERT_FALSE(wire::isCompleteErrorReply(good.substr(0, n))) << n;
    // The reply is complete only with its very last LF.
    for (std::size_t n = 0; n < ackError.size(); ++n)
        ASSERT_FALSE(wire::isCompleteErrorReply(ackError.substr(0, n))) << n;
    for (std::size_t n = 0; n < scanError.size(); ++n)
        ASSERT_FALSE(wire::isCompleteErrorReply(scanError.substr(0, n))) << n;

    EXPECT_FALSE(wire::isCompleteErrorReply("MD0000076001101\n99b\n\n")); // data follows
    EXPECT_FALSE(
        wire::isCompleteErrorReply(reference::acknowledgement() + "MD0000076001100\n00P\n\n"));
    EXPECT_FALSE(wire::isCompleteErrorReply("MD0000076001101\n5XU\n\n")); // not two digits
    EXPECT_FALSE(wire::isCompleteErrorReply("MD0000076001101\n50U\nX"));  // no empty line
    EXPECT_FALSE(wire::isCompleteErrorReply("MD0000076001101\n50\n\n"));  // no check character
    EXPECT_FALSE(wire::isCompleteErrorReply("\n50U\n\n"));                // no echo
    // The length of an echo is bounded although its text is free: two characters pass above, a
    // hundred do not.
    EXPECT_FALSE(wire::isCompleteErrorReply(std::string(100, 'M') + "\n50U\n\n")); // not an echo
}

} // namespace
