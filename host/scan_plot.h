// --plot: the picture of one scan (host/scan_painter.h) as a PNG file.
#ifndef TALVEN_HOST_SCAN_PLOT_H
#define TALVEN_HOST_SCAN_PLOT_H

#include "wire/geometry.h"
#include "wire/reply_format.h"

#include <string>

namespace host {

// Needs a QGuiApplication (for fonts); the offscreen platform will do.
bool drawScanPlot(const std::string &path, const wire::Scan &scan, int scanNumber,
                  const wire::Geometry &geometry, std::string *error);

} // namespace host

#endif
