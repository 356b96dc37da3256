// SPDX-License-Identifier: MIT
#include "talven-host/scan_dump.h"

#include <charconv>

namespace talven_host {

// Appends one scan as decimal text to the end of out: it grows the string to a worst-case size,
// writes the digits in place and then cuts off what was not used.
void appendDumpLine(int scanNumber, const wire::Scan &scan, std::string *out)
{
    // Each number takes at most 10 digits and its separator.
    const std::size_t start = out->size();
    // The two extra numbers are the scan number and the timestamp; 761 distances reserve 763 * 11
    // + 1 = 8394 characters.
    out->resize(start + (scan.distances.size() + 2) * 11 + 1);
    char *const end = &(*out)[0] + out->size();
    char *at = &(*out)[start];
    at = std::to_chars(at, end, scanNumber).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, scan.timestamp).ptr;
    for (uint32_t distance : scan.distances) {
        *at++ = ' ';
        at = std::to_chars(at, end, distance).ptr;
    }
    *at++ = '\n';
    out->resize(static_cast<std::size_t>(at - out->data()));
}

} // namespace talven_host
