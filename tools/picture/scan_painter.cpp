// SPDX-License-Identifier: MIT
#include "picture/scan_painter.h"

#include "qtcompat/qt_compat.h"
#include "picture/picture_layout_p.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace picture {

namespace {

// M_PI is POSIX's, not the C++ library's.
constexpr double kPi = 3.14159265358979323846;

const QColor kBackground(250, 250, 248);
const QColor kOutsideView(236, 236, 232);
const QColor kInsideView(255, 255, 255);
const QColor kFreeSpace(214, 230, 245);
// Over the field of view's white it is kFreeSpace; the rings and spokes
// under it show through.
const QColor kFreeSpaceOver(138, 183, 226, 89);
const QColor kGrid(200, 200, 196);
const QColor kGridLabel(120, 120, 116);
const QColor kPoint(200, 40, 30);
const QColor kNoReading(150, 150, 146);
const QColor kSensor(30, 30, 30);
const QColor kText(30, 30, 30);

// A reading's dot is stamped, not drawn: drawn as an ellipse each it costs
// a curve's flattening, 761 times a frame. Its position is kept to a
// quarter of a pixel.
constexpr int kDotPhases = 4;

// A text written into `box`, listed in `texts` if given.
void write(QPainter &p, const PlacedText &placed, std::vector<PictureText> *texts)
{
    QRectF drawn;
    p.drawText(placed.box, placed.flags, placed.text, &drawn);
    if (texts)
        texts->push_back({placed.text, drawn, p.font().pixelSize()});
}

// A valid step where the picture puts it; a reading beyond the rim on the rim.
struct Drawn {
    int step;
    QPointF at;
    bool beyond;
};

std::vector<Drawn> drawnSteps(const wire::Scan &scan, const geometry::Geometry &geometry,
                              const View &view, double outerMm)
{
    std::vector<Drawn> drawn;
    drawn.reserve(scan.distances.size());
    for (std::size_t i = 0; i < scan.distances.size(); ++i) {
        const uint32_t d = scan.distances[i];
        if (!wire::isValidDistance(d))
            continue;
        const int step = static_cast<int>(i);
        if (d > outerMm) {
            drawn.push_back(
                {step, view.along(geometry::stepAngleRad(step, geometry), view.radiusPx), true});
            continue;
        }
        const geometry::Point point = geometry::stepPoint(step, d, geometry);
        drawn.push_back({step, view.map(point.x, point.y), false});
    }
    return drawn;
}

void drawFieldOfView(QPainter &p, const View &view, const geometry::AngleSpan &span)
{
    const double r = view.radiusPx;
    const QRectF circle(view.centre.x() - r, view.centre.y() - r, 2 * r, 2 * r);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutsideView);
    p.drawEllipse(circle);
    // Qt's angles start at three o'clock; straight ahead is twelve o'clock.
    if (span.lastDeg <= span.firstDeg)
        return; // no step measures
    p.setBrush(kInsideView);
    p.drawPie(circle, qRound((90.0 + span.firstDeg) * 16),
              qRound((span.lastDeg - span.firstDeg) * 16));
}

// The rings from the rim inwards, each labelled where its label clears the
// one outside it; the labels straight behind the sensor, where the field of
// view is blind.
void drawRings(QPainter &p, const Layout &layout, const DistanceScale &scale,
               std::vector<PictureText> *texts)
{
    const View &view = layout.view;
    const QFontMetricsF metrics(layout.label);
    p.setFont(layout.label);
    p.setBrush(Qt::NoBrush);
    double lastLabelPx = 1e9;
    // Counted in rings: a sum of ringMm steps would drift off the last ring.
    const int inner = static_cast<int>(std::ceil(scale.outerMm / scale.ringMm - 1e-6)) - 1;
    for (int ring = inner + 1; ring >= 1; --ring) {
        const double r = ring > inner ? scale.outerMm : ring * scale.ringMm;
        if (ring <= inner && scale.outerMm - r < scale.ringMm / 2)
            continue; // a fixed rim that is no whole ring: too near it to tell apart
        const double px = r * view.pixelsPerMm;
        p.setPen(QPen(kGrid, 1));
        p.drawEllipse(view.centre, px, px);
        if (lastLabelPx - px < metrics.height() + 2)
            continue;
        lastLabelPx = px;
        p.setPen(kGridLabel);
        const QPointF at = view.map(-r, 0);
        write(p,
              {metres(r),
               QRectF(at.x() + layout.px(4, 2), at.y() - metrics.height(), 6 * metrics.height(),
                      metrics.height()),
               Qt::AlignLeft | Qt::AlignBottom},
              texts);
    }
}

// The spokes every 30°, each labelled beyond the rim where its label
// clears those before it: around a small disc the right angles first.
void drawSpokes(QPainter &p, const Layout &layout, const DistanceScale &scale,
                std::vector<PictureText> *texts)
{
    const View &view = layout.view;
    const QFontMetricsF metrics(layout.label);
    p.setFont(layout.label);
    std::vector<QRectF> labelled;
    for (int deg : {0, 90, -90, 180, 30, -30, 60, -60, 120, -120, 150, -150}) {
        const double rad = deg * kPi / 180.0;
        p.setPen(QPen(kGrid, 1, Qt::DotLine));
        p.drawLine(view.along(rad, scale.ringMm * 0.5 * view.pixelsPerMm),
                   view.along(rad, view.radiusPx));
        const QString text = deg == 0 ? QStringLiteral("0°")
                                      : QStringLiteral("%1%2°").arg(deg > 0 ? "+" : "").arg(deg);
        QRectF box = metrics.boundingRect(text).adjusted(-1, 0, 1, 0);
        box.moveCenter(view.along(rad, view.radiusPx + layout.labelOffsetPx));
        const bool clear = std::none_of(labelled.begin(), labelled.end(),
                                        [&](const QRectF &other) { return other.intersects(box); });
        if (!clear)
            continue;
        labelled.push_back(box);
        p.setPen(kGridLabel);
        write(p, {text, box, Qt::AlignCenter}, texts);
    }
}

// The swatch of a legend item in `box`.
void drawSwatch(QPainter &p, Mark mark, const QRectF &box)
{
    const QPointF middle = box.center();
    const QPen tick(mark == Mark::BeyondRim ? kPoint : kNoReading, 1.6, Qt::SolidLine, Qt::FlatCap);
    switch (mark) {
    case Mark::FreeSpace:
    case Mark::OutsideView:
        p.setPen(QPen(kGrid, 1));
        p.setBrush(mark == Mark::FreeSpace ? kFreeSpace : kOutsideView);
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case Mark::Reading:
        p.setPen(Qt::NoPen);
        p.setBrush(kPoint);
        p.drawEllipse(middle, box.width() / 5, box.width() / 5);
        break;
    case Mark::BeyondRim:
        p.setPen(QPen(kGrid, 1));
        p.drawLine(box.bottomLeft(), box.bottomRight()); // the rim
        [[fallthrough]];
    case Mark::NoReading:
        p.setPen(tick);
        for (const double dx : {0.25, 0.5, 0.75})
            p.drawLine(QPointF(box.left() + dx * box.width(), box.top() + 1),
                       QPointF(box.left() + dx * box.width(), box.bottom() - 1));
        break;
    }
}

void drawLegend(QPainter &p, const Layout &layout, const Content &content,
                std::vector<PictureText> *texts)
{
    p.setFont(layout.label);
    for (std::size_t i = 0; i < content.legend.size(); ++i) {
        const QRectF &item = layout.legendItems[i];
        const double s = layout.swatchPx;
        const QRectF swatch(item.left(), item.center().y() - s / 2, s, s);
        drawSwatch(p, content.legend[i].mark, swatch);
        p.setPen(kGridLabel);
        write(p, {content.legend[i].text, item.adjusted(s + 0.4 * s, 0, 0, 0), layout.legendFlags},
              texts);
    }
}

// Everything but the scan, its title and its figures: what a frame starts
// from.
QImage baseOf(const Layout &layout, const Content &content, const QSize &size,
              const DistanceScale &scale, const geometry::AngleSpan &span,
              std::vector<PictureText> *texts)
{
    QImage base(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&base);
    p.fillRect(QRect(QPoint(0, 0), size), kBackground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawFieldOfView(p, layout.view, span);
    drawRings(p, layout, scale, texts);
    drawSpokes(p, layout, scale, texts);
    p.setFont(layout.body);
    p.setPen(kGridLabel);
    for (const PlacedText &text : layout.scaleTexts)
        write(p, text, texts);
    drawLegend(p, layout, content, texts);
    return base;
}

// A reading's dot at each quarter-pixel phase.
std::vector<QImage> dotStamps(double radiusPx)
{
    const int side = static_cast<int>(std::ceil(2 * radiusPx)) + 3;
    std::vector<QImage> stamps;
    for (int phase = 0; phase < kDotPhases * kDotPhases; ++phase) {
        QImage stamp(side, side, QImage::Format_ARGB32_Premultiplied);
        stamp.fill(Qt::transparent);
        QPainter p(&stamp);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kPoint);
        const double origin = side / 2.0 - 0.5;
        const int column = phase % kDotPhases;
        const int row = phase / kDotPhases;
        p.drawEllipse(
            QPointF(origin + (column + 0.5) / kDotPhases, origin + (row + 0.5) / kDotPhases),
            radiusPx, radiusPx);
        stamps.push_back(stamp);
    }
    return stamps;
}

void stampDot(QPainter &p, const std::vector<QImage> &stamps, const QPointF &at)
{
    const double x = std::floor(at.x());
    const double y = std::floor(at.y());
    const int phase = static_cast<int>((at.y() - y) * kDotPhases) * kDotPhases +
                      static_cast<int>((at.x() - x) * kDotPhases);
    const QImage &stamp = stamps[static_cast<std::size_t>(phase)];
    const int half = stamp.width() / 2;
    p.drawImage(QPoint(static_cast<int>(x) - half, static_cast<int>(y) - half), stamp);
}

// What the sensor sees through: a fan from the sensor to each run of
// neighbouring valid steps. Then the readings: dots, and those beyond the
// rim as ticks outwards from it.
void drawScan(QPainter &p, const Layout &layout, const std::vector<Drawn> &drawn,
              const geometry::Geometry &geometry, const std::vector<QImage> &dots)
{
    const View &view = layout.view;
    p.setPen(Qt::NoPen);
    p.setBrush(kFreeSpaceOver);
    QPolygonF fan;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (fan.isEmpty())
            fan << view.centre;
        fan << drawn[i].at;
        if (i + 1 == drawn.size() || drawn[i + 1].step != drawn[i].step + 1) {
            p.drawPolygon(fan);
            fan.clear();
        }
    }
    for (const Drawn &point : drawn) {
        if (!point.beyond)
            stampDot(p, dots, point.at);
    }
    p.setPen(QPen(kPoint, layout.px(1.6, 1.0), Qt::SolidLine, Qt::FlatCap));
    for (const Drawn &point : drawn) {
        if (point.beyond)
            p.drawLine(point.at, view.along(geometry::stepAngleRad(point.step, geometry),
                                            view.radiusPx + layout.tickPx * 0.6));
    }
}

// A tick inside the rim for each step inside the field of view that has no
// valid reading: a gap in the walls is then no reading, not open space.
void drawNoReadings(QPainter &p, const Layout &layout, const wire::Scan &scan,
                    const geometry::Geometry &geometry)
{
    const View &view = layout.view;
    p.setPen(QPen(kNoReading, layout.px(1.6, 1.0), Qt::SolidLine, Qt::FlatCap));
    for (int step : stepsWithoutReading(scan, geometry)) {
        const double rad = geometry::stepAngleRad(step, geometry);
        p.drawLine(view.along(rad, view.radiusPx - layout.tickPx), view.along(rad, view.radiusPx));
    }
}

void drawSensor(QPainter &p, const Layout &layout)
{
    const double k = std::max(0.6, layout.scale);
    QPainterPath marker;
    const QPointF c = layout.view.centre;
    marker.moveTo(c + QPointF(0, -13) * k);
    marker.lineTo(c + QPointF(8, 8) * k);
    marker.lineTo(c + QPointF(0, 3) * k);
    marker.lineTo(c + QPointF(-8, 8) * k);
    marker.closeSubpath();
    p.setPen(QPen(Qt::white, 1.5 * k));
    p.setBrush(kSensor);
    p.drawPath(marker);
}

// What a layout depends on besides the title's and the figures' texts,
// whose heights it takes.
QString keyOf(const Content &content, const QSize &size, const DistanceScale &scale,
              const geometry::AngleSpan &span)
{
    QStringList parts;
    parts << QString::number(size.width()) << QString::number(size.height())
          << QString::number(scale.outerMm, 'g', 17) << QString::number(scale.ringMm, 'g', 17)
          << QString::number(span.firstDeg, 'g', 17) << QString::number(span.lastDeg, 'g', 17)
          << content.scale;
    for (const LegendItem &item : content.legend)
        parts << QString::number(static_cast<int>(item.mark)) << item.text;
    return parts.join(QChar(0));
}

} // namespace

struct PictureCache::Kept {
    QString key; // of the parts the layout was made for
    Layout layout;
    QImage base; // null: to be drawn
    std::vector<QImage> dots;
};

namespace {

// The layout in `kept` for this content and size, made anew when the one
// kept is for other parts; whether it was.
bool layOutInto(PictureCache::Kept &kept, const Content &content, const QSize &size,
                const DistanceScale &scale, const geometry::AngleSpan &span)
{
    const QString key = keyOf(content, size, scale, span);
    if (key == kept.key && topHolds(kept.layout, content, size))
        return false;
    kept.layout = layoutFor(content, size, scale.outerMm);
    kept.key = key;
    kept.base = QImage();
    return true;
}

} // namespace

PictureCache::PictureCache() : kept(new Kept) {}

PictureCache::~PictureCache() = default;

QSize ScanPicture::naturalSize() { return QSize(kNaturalWidth, kNaturalHeight); }

ScanPicture::ScanPicture(const wire::Scan &scan, int scanNumber, const geometry::Geometry &geometry,
                         const DistanceScale &scale)
    : scan(scan), scanNumber(scanNumber), geometry(geometry), scale(scale)
{
}

void ScanPicture::paint(QPainter &p, const QSize &size, std::vector<PictureText> *texts,
                        PictureCache *cache) const
{
    PictureCache fresh;
    PictureCache::Kept &kept = *(cache && !texts ? cache : &fresh)->kept;
    const geometry::AngleSpan span =
        geometry::measuredSpan(static_cast<int>(scan.distances.size()), geometry);
    const Content content = contentOf(scan, scanNumber, geometry, scale, span);
    layOutInto(kept, content, size, scale, span);
    if (kept.base.isNull()) {
        kept.base = baseOf(kept.layout, content, size, scale, span, texts);
        kept.dots = dotStamps(kept.layout.px(2.2, 1.3));
    }
    const Layout &layout = kept.layout;

    p.save();
    p.drawImage(QPoint(0, 0), kept.base);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawScan(p, layout, drawnSteps(scan, geometry, layout.view, scale.outerMm), geometry,
             kept.dots);
    drawNoReadings(p, layout, scan, geometry);
    drawSensor(p, layout);
    p.setFont(layout.title);
    p.setPen(kText);
    write(p, {content.title, layout.titleText.box, layout.titleText.flags}, texts);
    p.setFont(layout.body);
    p.setPen(kGridLabel);
    write(p, {content.figures, layout.figuresText.box, layout.figuresText.flags}, texts);
    p.restore();
}

PictureDisc ScanPicture::disc(const QSize &size, PictureCache *cache) const
{
    PictureCache fresh;
    PictureCache::Kept &kept = *(cache ? cache : &fresh)->kept;
    const geometry::AngleSpan span =
        geometry::measuredSpan(static_cast<int>(scan.distances.size()), geometry);
    layOutInto(kept, contentOf(scan, scanNumber, geometry, scale, span), size, scale, span);
    return {kept.layout.view.centre, kept.layout.view.radiusPx};
}

int ScanPicture::stepNear(const QSize &size, const QPointF &position, double radiusPx,
                          PictureCache *cache) const
{
    PictureCache fresh;
    PictureCache::Kept &kept = *(cache ? cache : &fresh)->kept;
    const geometry::AngleSpan span =
        geometry::measuredSpan(static_cast<int>(scan.distances.size()), geometry);
    layOutInto(kept, contentOf(scan, scanNumber, geometry, scale, span), size, scale, span);
    const Layout &layout = kept.layout;
    int nearest = -1;
    double nearestPx = radiusPx;
    for (const Drawn &point : drawnSteps(scan, geometry, layout.view, scale.outerMm)) {
        // A reading beyond the rim is drawn as a tick outwards from it.
        const QPointF at = point.beyond
                               ? layout.view.along(geometry::stepAngleRad(point.step, geometry),
                                                   layout.view.radiusPx + layout.tickPx * 0.3)
                               : point.at;
        const QPointF delta = at - position;
        const double px = std::hypot(delta.x(), delta.y());
        if (px <= nearestPx) {
            nearest = point.step;
            nearestPx = px;
        }
    }
    return nearest;
}

} // namespace picture
