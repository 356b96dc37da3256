/*
 * Turns one scan into a text line: number, timestamp, then the distances, separated by spaces, as
 * in "3 1200 41 57".
 */
#include "talven-host/scan_dump.h"

namespace host {

std::string dumpLine(int scanNumber, const wire::Scan &scan)
{
    std::string line = std::to_string(scanNumber) + ' ' + std::to_string(scan.timestamp);
    line.reserve(scan.distances.size() * 6 + 16);
    for (uint32_t distance : scan.distances) {
        line += ' ';
        line += std::to_string(distance);
    }
    line += '\n';
    return line;
}

} // namespace host
