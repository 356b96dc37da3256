// One scan drawn seen from above, straight ahead pointing up: the picture
// that --plot writes and that the live view shows, from the same code.
#ifndef TALVEN_HOST_SCAN_PAINTER_H
#define TALVEN_HOST_SCAN_PAINTER_H

#include "geometry/geometry.h"
#include "wire/reply_format.h"

#include <QtCore/QPointF>
#include <QtCore/QSize>

class QPainter;

namespace host {

class ScanPicture {
public:
    // The picture's own size; --plot writes it at this size.
    static QSize naturalSize();

    // `zoom` above 1 shows a shorter distance scale, below 1 a longer one.
    // Keeps a reference to `scan`.
    ScanPicture(const wire::Scan &scan, int scanNumber, const wire::Geometry &geometry,
                double zoom = 1.0);

    // Fills a device area of `size`: the picture scaled to fit, centred.
    // Needs a QGuiApplication (for fonts); the offscreen platform will do.
    void paint(QPainter &painter, const QSize &size) const;

    // The valid step drawn nearest `position` in an area of `size`, if it
    // lies within `radiusPx` of it; -1 otherwise.
    int stepNear(const QSize &size, const QPointF &position, double radiusPx) const;

private:
    const wire::Scan &scan;
    int scanNumber;
    wire::Geometry geometry;
    double ringMm; // between the distance rings
    double gridMm; // the outer ring
};

} // namespace host

#endif
