// SPDX-License-Identifier: MIT
#include "picture/scan_plot.h"

#include "picture/scan_painter.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

namespace picture {

// Turns a scan into an encoded picture in memory. plotFormatFor takes the image format from a
// path's suffix; drawScanPlot paints the scan at the requested size and encodes it in the format
// it is given. Both return false with a message in `error` on failure, and set their result only
// on success.
std::string writablePictureTypes()
{
    std::string list;
    for (const QByteArray &type : QImageWriter::supportedImageFormats())
        list += std::string(list.empty() ? "." : ", .") + type.constData();
    return list;
}

bool plotFormatFor(const std::string &path, std::string *format, std::string *error)
{
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    const std::size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a directory: "out.d/scan" has no suffix and
    // becomes png.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        *format = "png";
        return true;
    }
    // Lowered to match Qt's lower-case format names, so "scan.PNG" gives "png".
    const QByteArray suffix = QByteArray(path.c_str() + dot + 1).toLower();
    if (QImageWriter::supportedImageFormats().contains(suffix)) {
        *format = suffix.constData();
        return true;
    }
    *error = "--plot: cannot write pictures of type '." + std::string(suffix.constData()) +
             "' (this build writes " + writablePictureTypes() + ")";
    return false;
}

bool drawScanPlot(const wire::Scan &scan, int scanNumber, const geometry::Geometry &geometry,
                  double plotRangeMm, const PlotSize &plotSize, const std::string &format,
                  std::string *bytes, std::string *error)
{
    const QSize size(plotSize.width, plotSize.height);
    // The pixels start uninitialised; paint() first covers them all with its opaque background.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    ScanPicture(scan, scanNumber, geometry, chooseScale(scan, plotRangeMm)).paint(p, size);
    // Painting must be finished before the image is read for encoding.
    p.end();

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format.c_str())) {
        *error = "cannot encode the plot as " + format;
        return false;
    }
    bytes->assign(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return true;
}

} // namespace picture
