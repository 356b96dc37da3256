// SPDX-License-Identifier: MIT
// The frame toolbox on any bytes: the check values against independent
// computations, the hexadecimal digits against their documented mapping.
#include "fuzz_check.h"
#include "util/frame_utils_p.h"

#include <boost/crc.hpp>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

uint16_t referenceCrc16(const uint8_t *bytes, std::size_t count)
{
    // Polynomial 0x8005 reflected (0xA001), start 0xFFFF, no final XOR.
    boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true> crc;
    crc.process_bytes(bytes, count);
    return crc.checksum();
}

int32_t documentedHexValue(int32_t code)
{
    if (code < '0' || code == '@')
        return 0;
    if (code <= '?') // the ten digits, then the six characters after '9'
        return code - '0';
    return code - 'A' + 10;
}

int32_t documentedHexChar(int32_t value)
{
    const int64_t code = value <= 9 ? int64_t{value} + '0' : int64_t{value} - 10 + 'A';
    return static_cast<int32_t>(static_cast<uint32_t>(code)); // wraps in 32 bits
}

void checkRun(const uint8_t *data, uint16_t count)
{
    FUZZ_CHECK(CalcCrc16(data, count) == referenceCrc16(data, count));

    const uint32_t sum = std::accumulate(data, data + count, uint32_t{0});
    FUZZ_CHECK(CalcByteSum(data, count) == sum);

    const uint16_t lrc = CalcLrc(data, count);
    FUZZ_CHECK(lrc >= 1 && lrc <= 256 && ((sum + lrc) & 0xFF) == 0);

    uint8_t xorOfAll = 0;
    for (uint16_t i = 0; i < count; ++i)
        xorOfAll ^= data[i];
    FUZZ_CHECK(CalcXorCheck(data, count) == xorOfAll);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const uint16_t count = static_cast<uint16_t>(std::min<std::size_t>(size, 0xFFFF));
    checkRun(size == 0 ? nullptr : data, count);

    for (std::size_t i = 0; i < size; ++i) {
        const int32_t digit = data[i] & 0x0F;
        FUZZ_CHECK(HexCharToValue(ValueToHexChar(digit)) == digit);
    }
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        int32_t code;
        std::memcpy(&code, data + i, sizeof code);
        FUZZ_CHECK(HexCharToValue(code) == documentedHexValue(code));
        FUZZ_CHECK(ValueToHexChar(code) == documentedHexChar(code));
    }
    return 0;
}
