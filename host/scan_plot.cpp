/*
 * Paints one scan at its natural size into an image in memory and saves that as a PNG.
 */
#include "host/scan_plot.h"

#include "host/scan_painter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace host {

bool drawScanPlot(const std::string &path, const wire::Scan &scan, int scanNumber,
                  const wire::Geometry &geometry, std::string *error)
{
    const QSize size = ScanPicture::naturalSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    ScanPicture(scan, scanNumber, geometry).paint(p, size);
    // The painter must let go of the image before it is saved.
    p.end();

    if (!image.save(QString::fromStdString(path), "PNG")) {
        *error = "cannot write the plot " + path;
        return false;
    }
    return true;
}

} // namespace host
