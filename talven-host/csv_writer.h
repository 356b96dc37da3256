// Scans as CSV, one row per step: scan,timestamp_ms,step,angle_deg,
// distance_mm,error_code,x_mm,y_mm. A step with a valid reading has its
// distance and point and no error code; a step without one has only the
// device's error code (the value below wire::kMinDistance it sent).
// Sensor frame: x straight ahead, y to the left, angles counter-clockwise
// seen from above.
#ifndef TALVEN_HOST_CSV_WRITER_H
#define TALVEN_HOST_CSV_WRITER_H

#include "geometry/geometry.h"
#include "wire/reply_format.h"

#include <string>

namespace host {

std::string scanCsvHeader();
std::string scanCsvRows(int scanNumber, const wire::Scan &scan, const wire::Geometry &geometry);

} // namespace host

#endif
