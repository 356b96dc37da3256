// The last scan as CSV: step, angle, distance, x, y.
#ifndef TALVEN_HOST_CSV_WRITER_H
#define TALVEN_HOST_CSV_WRITER_H

#include "wire/geometry.h"
#include "wire/reply_format.h"

#include <string>

namespace host {

// Steps without a valid measurement keep their raw value and leave x and y
// empty. False with `error` set when the file cannot be written.
bool writeScanCsv(const std::string &path, const wire::Scan &scan, const wire::Geometry &geometry,
                  std::string *error);

} // namespace host

#endif
