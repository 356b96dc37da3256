// SPDX-License-Identifier: MIT
// --plot: the picture of one scan (picture/scan_painter.h), encoded as the
// file name asks.
#ifndef TALVEN_HOST_SCAN_PLOT_H
#define TALVEN_HOST_SCAN_PLOT_H

#include "geometry/geometry.h"
#include "wire/reply_format.h"

#include <string>

namespace picture {

// A plot's size in pixels, --plot-size: the picture's own unless given.
struct PlotSize {
    int width = 1000;
    int height = 1148;
};
constexpr PlotSize kSmallestPlot = {320, 240};
constexpr PlotSize kLargestPlot = {4096, 4096};

// The picture types this build writes, as suffixes: ".bmp, .png, ..."
// (Qt's own and those of its image plugins found).
std::string writablePictureTypes();
// The picture type that the name `path` asks for by its suffix ("png"
// without one); false, with `error` listing the writable ones, when Qt
// cannot write that type. Both need a QGuiApplication (for fonts and image
// plugins); the offscreen platform will do.
bool plotFormatFor(const std::string &path, std::string *format, std::string *error);
// The picture of `scan` at `size`, encoded as `format`, in `bytes`; its
// outer ring at `plotRangeMm`, or from the readings for 0
// (picture/scan_scale.h).
bool drawScanPlot(const wire::Scan &scan, int scanNumber, const geometry::Geometry &geometry,
                  double plotRangeMm, const PlotSize &size, const std::string &format,
                  std::string *bytes, std::string *error);

} // namespace picture

#endif
