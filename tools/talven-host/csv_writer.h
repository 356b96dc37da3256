// SPDX-License-Identifier: MIT
// Scans as CSV, one row per step: scan,timestamp_ms,step,angle_deg,
// distance_mm,error_code,x_mm,y_mm. A step with a valid reading has its
// distance and point and no error code; a step without one has only the
// device's error code (the value below wire::kMinDistance it sent).
// Sensor frame: x straight ahead, y to the left, angles counter-clockwise
// seen from above. Numbers as printf's %d, %u, %.4f and %.1f write them.
#ifndef TALVEN_HOST_CSV_WRITER_H
#define TALVEN_HOST_CSV_WRITER_H

#include "geometry/geometry.h"
#include "wire/reply_format.h"

#include <string>
#include <vector>

namespace talven_host {

// What every scan's rows share is worked out once per geometry: each
// step's number, angle text and direction.
class ScanCsv {
public:
    explicit ScanCsv(const geometry::Geometry &geometry);

    static std::string header();
    // Appends the rows of a scan of wire::kSteps distances.
    void appendRows(int scanNumber, const wire::Scan &scan, std::string *out) const;

private:
    struct Step {
        std::string columns; // "STEP,ANGLE,"
        double cos;
        double sin;
    };
    std::vector<Step> steps;
};

} // namespace talven_host

#endif
