#include "frame_utils.h"

int32_t ValueToHexChar(int32_t value)
{
    return value <= 9 ? value + 48 : value + 55;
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
