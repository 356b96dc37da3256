// SPDX-License-Identifier: MIT
#include "frame_utils_p.h"

int32_t ValueToHexChar(int32_t value)
{
    // No range check: the sum wraps in 32 bits as on the target, done in
    // unsigned arithmetic so that values near the top stay defined.
    const uint32_t offset = value <= 9 ? 48u : 55u;
    return static_cast<int32_t>(static_cast<uint32_t>(value) + offset);
}

int32_t HexCharToValue(int32_t character)
{
    if (character <= 47)
        return 0;
    if (character <= 63) // '0'-'9', then ':' to '?' as 10 to 15
        return character - 48;
    if (character == 64)
        return 0;
    return character - 55; // 'A' is 10; lower case has no case of its own
}
