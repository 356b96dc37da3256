// SPDX-License-Identifier: MIT
#include "frame_utils_p.h"

uint32_t CalcByteSum(const uint8_t *bytes, uint16_t count)
{
    uint32_t sum = 0; // 65,535 bytes of 0xFF sum to 16,711,425: never wraps
    for (uint16_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

uint16_t CalcCrc16(const uint8_t *bytes, uint16_t count)
{
    uint16_t crc = 0xFFFF;
    for (uint16_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

uint16_t CalcLrc(const uint8_t *bytes, uint16_t count)
{
    uint8_t sum = 0;
    for (uint16_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint16_t>(256 - sum); // a sum of 0 gives 256, not 0
}

uint8_t CalcXorCheck(const uint8_t *bytes, uint16_t count)
{
    if (count == 0)
        return 0;
    uint8_t check = bytes[0];
    for (uint16_t i = 1; i < count; ++i)
        check ^= bytes[i];
    return check;
}
