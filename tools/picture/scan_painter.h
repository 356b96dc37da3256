// SPDX-License-Identifier: MIT
// One scan drawn seen from above, straight ahead pointing up: the picture
// that --plot writes and that the live view shows, from the same code.
#ifndef TALVEN_HOST_SCAN_PAINTER_H
#define TALVEN_HOST_SCAN_PAINTER_H

#include "geometry/geometry.h"
#include "picture/scan_scale.h"
#include "wire/reply_format.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <memory>
#include <vector>

class QPainter;

namespace picture {

// A text the picture wrote: where it went and how tall its font is.
struct PictureText {
    QString text;
    QRectF box;
    int pixelSize = 0;
};

// Where the scan's disc lies in an area: the sensor and the rim's radius.
struct PictureDisc {
    QPointF centre;
    double radiusPx = 0;
};

// What the picture keeps from one frame to the next in an area: its
// layout, and the parts that change with the area, the scale and the
// legend, not with each scan (the disc, its rings and labels, the scale's
// text, the legend), so that a new scan draws only itself, its title and
// its figures. One per area; any picture may be drawn with it.
class PictureCache {
public:
    PictureCache();
    ~PictureCache();
    PictureCache(const PictureCache &) = delete;
    PictureCache &operator=(const PictureCache &) = delete;

    struct Kept; // what is kept, for the painter alone

private:
    friend class ScanPicture;
    std::unique_ptr<Kept> kept;
};

class ScanPicture {
public:
    // The picture's own size; --plot writes it at this size.
    static QSize naturalSize();

    // Keeps a reference to `scan`.
    ScanPicture(const wire::Scan &scan, int scanNumber, const geometry::Geometry &geometry,
                const DistanceScale &scale);

    // Fills a device area of `size`, laid out for it: smaller areas keep
    // their texts legible and give the scan the room that is left, a wide
    // one puts the scale and the legend beside the scan. Lists the texts
    // written in `texts`, if given (then without the cache). Needs a
    // QGuiApplication (for fonts); the offscreen platform will do. The
    // same pixels with a cache as without.
    void paint(QPainter &painter, const QSize &size, std::vector<PictureText> *texts = nullptr,
               PictureCache *cache = nullptr) const;

    PictureDisc disc(const QSize &size, PictureCache *cache = nullptr) const;

    // The valid step drawn nearest `position` in an area of `size`, if it
    // lies within `radiusPx` of it; -1 otherwise.
    int stepNear(const QSize &size, const QPointF &position, double radiusPx,
                 PictureCache *cache = nullptr) const;

private:
    const wire::Scan &scan;
    int scanNumber;
    geometry::Geometry geometry;
    DistanceScale scale;
};

} // namespace picture

#endif
