// SPDX-License-Identifier: MIT
// What a scan's picture writes and where each part goes in an area of a
// given size: the texts stacked above and below the disc, or, where that
// leaves the disc more room (a wide area), the scale and the legend in a
// column beside it.
#ifndef TALVEN_HOST_PICTURE_LAYOUT_P_H
#define TALVEN_HOST_PICTURE_LAYOUT_P_H

#include "geometry/geometry.h"
#include "picture/scan_plot.h"
#include "picture/scan_scale.h"
#include "wire/reply_format.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

#include <algorithm>
#include <cmath>
#include <vector>

namespace picture {

constexpr int kNaturalWidth = PlotSize().width;
constexpr int kNaturalHeight = PlotSize().height;

enum class Mark { FreeSpace, OutsideView, Reading, BeyondRim, NoReading };

struct LegendItem {
    Mark mark;
    QString text;
};

// What the picture writes beside the scan: the legend names only the marks
// that are drawn.
struct Content {
    QString title;
    QString figures;
    QStringList scale; // its phrases
    std::vector<LegendItem> legend;
};

// "2.5 m"
QString metres(double mm);

Content contentOf(const wire::Scan &scan, int scanNumber, const geometry::Geometry &geometry,
                  const DistanceScale &scale, const geometry::AngleSpan &span);

// The steps inside the field of view without a valid reading.
std::vector<int> stepsWithoutReading(const wire::Scan &scan, const geometry::Geometry &geometry);

// The picture's frame in an area: the sensor frame (x ahead, y left) to
// the area's pixels, ahead pointing up.
struct View {
    QPointF centre;
    double radiusPx = 0;
    double pixelsPerMm = 0;

    QPointF map(double x, double y) const
    {
        return {centre.x() - y * pixelsPerMm, centre.y() - x * pixelsPerMm};
    }
    // The point at `px` from the sensor along a step's angle.
    QPointF along(double rad, double px) const
    {
        return centre + QPointF(-std::sin(rad), -std::cos(rad)) * px;
    }
};

// A text in its box, drawn with these flags.
struct PlacedText {
    QString text;
    QRectF box;
    int flags = 0;
};

// Where each part goes in an area of a given size.
struct Layout {
    double scale = 1; // of the area against the natural size
    QFont title, body, label;
    PlacedText titleText, figuresText;
    std::vector<PlacedText> scaleTexts;
    std::vector<QRectF> legendItems; // swatch and text of each
    int legendFlags = 0;
    double swatchPx = 0;
    View view;
    double labelOffsetPx = 0; // the angle labels' centres beyond the rim
    double tickPx = 0;        // the rim's marks

    double px(double natural, double smallest) const { return std::max(smallest, natural * scale); }
};

Layout layoutFor(const Content &content, const QSize &size, double outerMm);
// Whether `layout` has the boxes that `content`'s title and figures take:
// their texts change with each scan, their heights seldom.
bool topHolds(const Layout &layout, const Content &content, const QSize &size);

} // namespace picture

#endif
