// SPDX-License-Identifier: MIT
#include "picture/scan_painter.h"

#include "qtcompat/qt_compat.h"
#include "picture/scan_stats.h"

#include <QtCore/QStringList>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace picture {

namespace {

constexpr int kNaturalWidth = 1000;
constexpr int kNaturalHeight = 1148;

// Text sizes at the natural size, and the smallest they get in a smaller
// area: below these a reader no longer makes them out at a glance.
constexpr int kTitlePx = 26, kSmallestTitlePx = 14;
constexpr int kBodyPx = 16, kSmallestBodyPx = 12;
constexpr int kLabelPx = 14, kSmallestLabelPx = 11;

// M_PI is POSIX's, not the C++ library's.
constexpr double kPi = 3.14159265358979323846;

const QColor kBackground(250, 250, 248);
const QColor kOutsideView(236, 236, 232);
const QColor kInsideView(255, 255, 255);
const QColor kFreeSpace(214, 230, 245);
const QColor kGrid(200, 200, 196);
const QColor kGridLabel(120, 120, 116);
const QColor kPoint(200, 40, 30);
const QColor kNoReading(150, 150, 146);
const QColor kSensor(30, 30, 30);
const QColor kText(30, 30, 30);

QString metres(double mm)
{
    const double m = mm / 1000.0;
    return QString::number(m, 'f',
                           std::fmod(mm, 1000.0) == 0 ? 0 : (std::fmod(mm, 100.0) == 0 ? 1 : 2)) +
           QStringLiteral(" m");
}

// Phrases joined into one text that wraps between them, never inside one.
QString phrases(const QStringList &parts)
{
    QStringList kept;
    for (QString part : parts)
        kept << part.replace(QLatin1Char(' '), QChar(0x00A0));
    return kept.join(QStringLiteral("   "));
}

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
    QString scale;
    std::vector<LegendItem> legend;
};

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

// Where each part goes in an area of a given size.
struct Layout {
    double scale = 1; // of the area against the natural size
    QFont title, body, label;
    QRectF titleBox, figuresBox, scaleBox;
    std::vector<QRectF> legendItems; // swatch and text of each
    double swatchPx = 0;
    View view;
    double labelOffsetPx = 0; // the angle labels' centres beyond the rim
    double tickPx = 0;        // the rim's marks

    double px(double natural, double smallest) const { return std::max(smallest, natural * scale); }
};

QFont fontOf(int naturalPx, int smallestPx, double scale, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(smallestPx, qRound(naturalPx * scale)));
    font.setBold(bold);
    return font;
}

// The box `text` fills, word-wrapped to `width`, from `top`.
QRectF wrapped(const QFont &font, const QString &text, double left, double top, double width)
{
    const QRectF needed = QFontMetricsF(font).boundingRect(
        QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text);
    return QRectF(left, top, width, needed.height());
}

// The legend's items in rows that fit `width`, each row centred, the last
// row ending at `bottom`; returns the top of the first row.
double layOutLegend(Layout &layout, const Content &content, double left, double width,
                    double bottom)
{
    const QFontMetricsF metrics(layout.label);
    const double gap = 0.4 * layout.swatchPx;
    const double between = 1.75 * layout.swatchPx;
    const double rowPx = std::max(layout.swatchPx, metrics.height()) + layout.px(6, 3);
    std::vector<std::vector<double>> rows; // item widths
    double rowWidth = 0;
    for (const LegendItem &item : content.legend) {
        const double itemWidth =
            layout.swatchPx + gap + metrics.boundingRect(item.text).width() + 4;
        if (rows.empty() || rowWidth + between + itemWidth > width) {
            rows.emplace_back();
            rowWidth = -between;
        }
        rows.back().push_back(itemWidth);
        rowWidth += between + itemWidth;
    }
    double y = bottom - rowPx * static_cast<double>(rows.size());
    const double top = y;
    for (const auto &row : rows) {
        double total = -between;
        for (double itemWidth : row)
            total += between + itemWidth;
        double x = left + (width - total) / 2;
        for (double itemWidth : row) {
            layout.legendItems.emplace_back(x, y, itemWidth, rowPx);
            x += itemWidth + between;
        }
        y += rowPx;
    }
    return top;
}

// The scan's disc between `top` and `bottom`, with room for the angle
// labels around it.
void layOutDisc(Layout &layout, const QSize &size, double top, double bottom, double outerMm)
{
    const QFontMetricsF labels(layout.label);
    const double labelWidth = labels.boundingRect(QStringLiteral("+150°")).width();
    layout.tickPx = layout.px(14, 6);
    // Clear of the marks beyond the rim.
    layout.labelOffsetPx = labelWidth / 2 + 0.6 * layout.tickPx + layout.px(4, 2);
    const double across = size.width() / 2.0 - layout.labelOffsetPx - labelWidth / 2 - 2;
    const double upDown = (bottom - top) / 2 - layout.labelOffsetPx - labels.height() / 2 - 2;
    layout.view.radiusPx = std::max(10.0, std::min(across, upDown));
    layout.view.centre = QPointF(size.width() / 2.0, (top + bottom) / 2);
    layout.view.pixelsPerMm = layout.view.radiusPx / outerMm;
}

Layout layoutFor(const Content &content, const QSize &size, double outerMm)
{
    Layout layout;
    layout.scale = std::min(static_cast<double>(size.width()) / kNaturalWidth,
                            static_cast<double>(size.height()) / kNaturalHeight);
    layout.title = fontOf(kTitlePx, kSmallestTitlePx, layout.scale, true);
    layout.body = fontOf(kBodyPx, kSmallestBodyPx, layout.scale);
    layout.label = fontOf(kLabelPx, kSmallestLabelPx, layout.scale);
    layout.swatchPx = QFontMetricsF(layout.label).height();

    const double pad = layout.px(12, 4);
    const double width = size.width() - 2 * pad;
    layout.titleBox = wrapped(layout.title, content.title, pad, pad, width);
    layout.figuresBox = wrapped(layout.body, content.figures, pad,
                                layout.titleBox.bottom() + layout.px(4, 2), width);
    const double legendTop = layOutLegend(layout, content, pad, width, size.height() - pad);
    const double scaleHeight = wrapped(layout.body, content.scale, pad, 0, width).height();
    layout.scaleBox = QRectF(pad, legendTop - layout.px(4, 2) - scaleHeight, width, scaleHeight);
    layOutDisc(layout, size, layout.figuresBox.bottom() + layout.px(6, 3),
               layout.scaleBox.top() - layout.px(6, 3), outerMm);
    return layout;
}

// A text written into `box`, listed in `texts` if given.
void write(QPainter &p, const QRectF &box, int flags, const QString &text,
           std::vector<PictureText> *texts)
{
    QRectF drawn;
    p.drawText(box, flags, text, &drawn);
    if (texts)
        texts->push_back({text, drawn, p.font().pixelSize()});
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

// The steps inside the field of view without a valid reading.
std::vector<int> stepsWithoutReading(const wire::Scan &scan, const geometry::Geometry &geometry)
{
    std::vector<int> steps;
    for (std::size_t i = 0; i < scan.distances.size(); ++i) {
        const int step = static_cast<int>(i);
        if (!wire::isValidDistance(scan.distances[i]) &&
            geometry::insideFieldOfView(step, geometry))
            steps.push_back(step);
    }
    return steps;
}

Content contentOf(const wire::Scan &scan, int scanNumber, const geometry::Geometry &geometry,
                  const DistanceScale &scale, const geometry::AngleSpan &span)
{
    const ScanFigures figures = scanFigures(scan);
    Content content;
    content.title = phrases({QStringLiteral("Scan %1").arg(scanNumber),
                             QStringLiteral("timestamp %1 ms").arg(scan.timestamp)});
    QStringList figureParts(
        QStringLiteral("%1 of %2 steps valid").arg(figures.validSteps).arg(scan.distances.size()));
    if (figures.validSteps > 0) {
        figureParts << QStringLiteral("nearest %1").arg(metres(figures.nearestMm))
                    << QStringLiteral("median %1").arg(metres(figures.medianMm))
                    << QStringLiteral("farthest %1").arg(metres(figures.farthestMm));
    }
    content.figures = phrases(figureParts);
    content.scale = phrases({QStringLiteral("seen from above, straight ahead up"),
                             QStringLiteral("rings every %1 to %2%3")
                                 .arg(metres(scale.ringMm), metres(scale.outerMm),
                                      scale.fixed ? QStringLiteral(" (fixed)") : QString()),
                             QStringLiteral("field of view %1° to %2°")
                                 .arg(span.firstDeg, 0, 'f', 1)
                                 .arg(span.lastDeg, 0, 'f', 1)});

    int beyond = 0;
    for (uint32_t d : scan.distances)
        beyond += wire::isValidDistance(d) && d > scale.outerMm;
    if (figures.validSteps > 0)
        content.legend.push_back({Mark::FreeSpace, QStringLiteral("seen through: free space")});
    if (span.lastDeg - span.firstDeg < 360)
        content.legend.push_back({Mark::OutsideView, QStringLiteral("outside the field of view")});
    if (figures.validSteps > beyond)
        content.legend.push_back({Mark::Reading, QStringLiteral("reading")});
    if (beyond > 0)
        content.legend.push_back(
            {Mark::BeyondRim, QStringLiteral("beyond the rim: %1").arg(beyond)});
    if (!stepsWithoutReading(scan, geometry).empty())
        content.legend.push_back({Mark::NoReading, QStringLiteral("no reading")});
    return content;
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
              QRectF(at.x() + layout.px(4, 2), at.y() - metrics.height(), 6 * metrics.height(),
                     metrics.height()),
              Qt::AlignLeft | Qt::AlignBottom, metres(r), texts);
    }
}

void drawSpokes(QPainter &p, const Layout &layout, const DistanceScale &scale,
                std::vector<PictureText> *texts)
{
    const View &view = layout.view;
    const QFontMetricsF metrics(layout.label);
    p.setFont(layout.label);
    for (int deg = -150; deg <= 180; deg += 30) {
        const double rad = deg * kPi / 180.0;
        p.setPen(QPen(kGrid, 1, Qt::DotLine));
        p.drawLine(view.along(rad, scale.ringMm * 0.5 * view.pixelsPerMm),
                   view.along(rad, view.radiusPx));
        const QPointF label = view.along(rad, view.radiusPx + layout.labelOffsetPx);
        p.setPen(kGridLabel);
        const QString text = deg == 0 ? QStringLiteral("0°")
                                      : QStringLiteral("%1%2°").arg(deg > 0 ? "+" : "").arg(deg);
        const double w = 4 * metrics.height();
        write(p, QRectF(label.x() - w / 2, label.y() - metrics.height() / 2, w, metrics.height()),
              Qt::AlignCenter, text, texts);
    }
}

// What the sensor sees through: a fan from the sensor to each run of
// neighbouring valid steps. Then the readings: dots, and those beyond the
// rim as ticks outwards from it.
void drawScan(QPainter &p, const Layout &layout, const std::vector<Drawn> &drawn,
              const geometry::Geometry &geometry)
{
    const View &view = layout.view;
    p.setPen(Qt::NoPen);
    p.setBrush(kFreeSpace);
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
    p.setBrush(kPoint);
    const double dot = layout.px(2.2, 1.3);
    for (const Drawn &point : drawn) {
        if (!point.beyond)
            p.drawEllipse(point.at, dot, dot);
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

void drawTexts(QPainter &p, const Layout &layout, const Content &content,
               std::vector<PictureText> *texts)
{
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    p.setFont(layout.title);
    p.setPen(kText);
    write(p, layout.titleBox, flags, content.title, texts);
    p.setFont(layout.body);
    p.setPen(kGridLabel);
    write(p, layout.figuresBox, flags, content.figures, texts);
    write(p, layout.scaleBox, flags, content.scale, texts);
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
        write(p, item.adjusted(s + 0.4 * s, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
              content.legend[i].text, texts);
    }
}

} // namespace

QSize ScanPicture::naturalSize() { return QSize(kNaturalWidth, kNaturalHeight); }

ScanPicture::ScanPicture(const wire::Scan &scan, int scanNumber, const geometry::Geometry &geometry,
                         const DistanceScale &scale)
    : scan(scan), scanNumber(scanNumber), geometry(geometry), scale(scale)
{
}

void ScanPicture::paint(QPainter &p, const QSize &size, std::vector<PictureText> *texts) const
{
    const geometry::AngleSpan span =
        geometry::measuredSpan(static_cast<int>(scan.distances.size()), geometry);
    const Content content = contentOf(scan, scanNumber, geometry, scale, span);
    const Layout layout = layoutFor(content, size, scale.outerMm);

    p.save();
    p.fillRect(QRect(QPoint(0, 0), size), kBackground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawFieldOfView(p, layout.view, span);
    drawScan(p, layout, drawnSteps(scan, geometry, layout.view, scale.outerMm), geometry);
    drawNoReadings(p, layout, scan, geometry);
    drawRings(p, layout, scale, texts);
    drawSpokes(p, layout, scale, texts);
    drawSensor(p, layout);
    drawTexts(p, layout, content, texts);
    drawLegend(p, layout, content, texts);
    p.restore();
}

PictureDisc ScanPicture::disc(const QSize &size) const
{
    const geometry::AngleSpan span =
        geometry::measuredSpan(static_cast<int>(scan.distances.size()), geometry);
    const View view =
        layoutFor(contentOf(scan, scanNumber, geometry, scale, span), size, scale.outerMm).view;
    return {view.centre, view.radiusPx};
}

int ScanPicture::stepNear(const QSize &size, const QPointF &position, double radiusPx) const
{
    const geometry::AngleSpan span =
        geometry::measuredSpan(static_cast<int>(scan.distances.size()), geometry);
    const Layout layout =
        layoutFor(contentOf(scan, scanNumber, geometry, scale, span), size, scale.outerMm);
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
