/*
 * Turns one decoded scan into CSV text, one row per step, with angle and point worked out from the
 * given geometry. The header is a call of its own, so a caller can put the rows of many scans
 * under one header.
 */
#include "talven-host/csv_writer.h"

#include <cstdio>

namespace host {

std::string scanCsvHeader()
{
    return "scan,timestamp_ms,step,angle_deg,distance_mm,error_code,x_mm,y_mm\n";
}

std::string scanCsvRows(int scanNumber, const wire::Scan &scan, const wire::Geometry &geometry)
{
    std::string rows;
    rows.reserve(scan.distances.size() * 48);
    char line[128];
    for (std::size_t step = 0; step < scan.distances.size(); ++step) {
        const int s = static_cast<int>(step);
        const uint32_t distance = scan.distances[step];
        const double angle = wire::stepAngleDeg(s, geometry);
        int length;
        if (wire::isValidDistance(distance)) {
            const wire::Point point = wire::stepPoint(s, distance, geometry);
            length = std::snprintf(line, sizeof line, "%d,%u,%d,%.4f,%u,,%.1f,%.1f\n", scanNumber,
                                   scan.timestamp, s, angle, distance, point.x, point.y);
        } else {
            // The reading itself goes out as the code: a reading of 0 ends its row in ",,0,,".
            length = std::snprintf(line, sizeof line, "%d,%u,%d,%.4f,,%u,,\n", scanNumber,
                                   scan.timestamp, s, angle, distance);
        }
        rows.append(line, static_cast<std::size_t>(length));
    }
    return rows;
}

} // namespace host
