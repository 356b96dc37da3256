/*
 * Draws one scan as a picture seen from above, and finds the step drawn nearest to a given
 * position. The constructor fixes the grid's range and ring spacing from the farthest distance and
 * the zoom; paint and stepNear both work from these. All drawing is laid out in a fixed natural
 * size, which Placement scales and centres into the real area, while View turns millimetres into
 * natural pixels. Because stepNear uses the same Placement and View as paint, its answers match
 * what is on screen. Later layers cover earlier ones, so the order of calls in paint matters.
 */
#include "picture/scan_painter.h"

#include "qtcompat/qt_compat.h"
#include "picture/scan_stats.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace host {

namespace {

// The field is a square of this side, with the title band above it and the footer below. These are
// natural pixels, before Placement scales them.
constexpr int kImageSize = 1000;
constexpr int kTitleHeight = 84;
constexpr int kFooterHeight = 64;
// Kept free between the outer ring and the edge of the square; the angle labels are centred 20 px
// outside the ring and need this space.
constexpr int kMargin = 46;

// M_PI is POSIX's, not the C++ library's.
constexpr double kPi = 3.14159265358979323846;

const QColor kBackground(250, 250, 248);
const QColor kOutsideView(236, 236, 232);
const QColor kInsideView(255, 255, 255);
const QColor kFreeSpace(214, 230, 245);
const QColor kGrid(200, 200, 196);
// Also the colour of the figures line, the footer text and the legend, not only of the grid's
// labels.
const QColor kGridLabel(120, 120, 116);
const QColor kOutline(40, 90, 150);
const QColor kPoint(200, 40, 30);
const QColor kNoReading(150, 150, 146);
const QColor kSensor(30, 30, 30);
const QColor kText(30, 30, 30);

// The ring spacing that gives at most eight rings out to `rangeMm`.
double ringStepMm(double rangeMm)
{
    // The first step that fits wins, so the list must stay in ascending order. For 4200 mm, 500
    // would give 8.4 rings and is passed over; 1000 gives 4.2 and is taken.
    for (double step : {50.0, 100.0, 250.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        if (rangeMm / step <= 8)
            return step;
    }
    // Reached only above 160000 mm, eight rings of 20000.
    return 50000.0;
}

// Uses as few decimals as the value needs, two at most: 2000 gives "2 m", 2500 gives "2.5 m", 250
// gives "0.25 m" and 1234 is rounded to "1.23 m".
QString metres(double mm)
{
    const double m = mm / 1000.0;
    return QString::number(m, 'f',
                           std::fmod(mm, 1000.0) == 0 ? 0 : (std::fmod(mm, 100.0) == 0 ? 1 : 2)) +
           QStringLiteral(" m");
}

struct View {
    QPointF centre;
    double pixelsPerMm;

    // Sensor frame (x ahead, y left) to the image, ahead pointing up.
    QPointF map(double x, double y) const
    {
        // Both terms are subtracted because left is positive y in the sensor frame while image x
        // grows to the right, and image y grows downwards. With the centre at (500, 584) and 0.1
        // px per mm, the point (1000, 200) lands at (480, 484).
        return {centre.x() - y * pixelsPerMm, centre.y() - x * pixelsPerMm};
    }
};

void drawFieldOfView(QPainter &p, const View &view, double radiusPx, double firstDeg,
                     double lastDeg)
{
    const QRectF circle(view.centre.x() - radiusPx, view.centre.y() - radiusPx, 2 * radiusPx,
                        2 * radiusPx);
    p.setPen(Qt::NoPen);
    // The whole disc is first painted as outside the view and the measured sector is laid over it,
    // so an empty span leaves the disc all outside.
    p.setBrush(kOutsideView);
    p.drawEllipse(circle);
    // Qt's angles start at three o'clock; straight ahead is twelve o'clock.
    if (lastDeg <= firstDeg)
        return; // no step measures
    p.setBrush(kInsideView);
    // drawPie counts in sixteenths of a degree, counter-clockwise. A span from -120° to 120°
    // starts at (90 - 120) * 16 = -480 and sweeps 240 * 16 = 3840.
    p.drawPie(circle, qRound((90.0 + firstDeg) * 16), qRound((lastDeg - firstDeg) * 16));
}

void drawGrid(QPainter &p, const View &view, double rangeMm, double ringMm)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    // The grid is drawn after the scan, so filled rings would hide it.
    p.setBrush(Qt::NoBrush);
    // Counted in rings: a sum of ringMm steps would drift off the last ring.
    for (int ring = 1; ring * ringMm <= rangeMm + 0.5; ++ring) {
        const double r = ring * ringMm;
        const double px = r * view.pixelsPerMm;
        // Set again for every ring, because the label below changes the pen.
        p.setPen(QPen(kGrid, 1));
        p.drawEllipse(view.centre, px, px);
        // Labels straight behind the sensor, where the field of view is blind.
        p.setPen(kGridLabel);
        const QPointF at = view.map(-r, 0);
        p.drawText(QRectF(at.x() + 4, at.y() - 18, 80, 18), Qt::AlignLeft | Qt::AlignBottom,
                   metres(r));
    }
    const double outer = rangeMm * view.pixelsPerMm;
    // Twelve spokes, 30° apart. The loop starts at -150 because -180 would repeat the spoke at
    // 180.
    for (int deg = -150; deg <= 180; deg += 30) {
        const double rad = deg * kPi / 180.0;
        // Spokes start half a ring out, which keeps the middle clear around the sensor marker.
        const QPointF inner = view.map(std::cos(rad) * ringMm * 0.5, std::sin(rad) * ringMm * 0.5);
        const QPointF end(view.centre.x() - std::sin(rad) * outer,
                          view.centre.y() - std::cos(rad) * outer);
        p.setPen(QPen(kGrid, 1, Qt::DotLine));
        p.drawLine(inner, end);
        const QPointF label(view.centre.x() - std::sin(rad) * (outer + 20),
                            view.centre.y() - std::cos(rad) * (outer + 20));
        p.setPen(kGridLabel);
        // Only the plus sign is added by hand; a negative number brings its own minus.
        const QString text = deg == 0 ? QStringLiteral("0°")
                                      : QStringLiteral("%1%2°").arg(deg > 0 ? "+" : "").arg(deg);
        p.drawText(QRectF(label.x() - 30, label.y() - 10, 60, 20), Qt::AlignCenter, text);
    }
}

// Runs of consecutive valid steps: the walls the sensor saw.
std::vector<std::vector<QPointF>> visibleRuns(const wire::Scan &scan,
                                              const wire::Geometry &geometry, const View &view)
{
    // An invalid step closes the current run and is left out itself: valid, valid, invalid, valid
    // gives one run of two points and one of one. Empty runs are never stored.
    std::vector<std::vector<QPointF>> runs;
    std::vector<QPointF> run;
    for (std::size_t step = 0; step < scan.distances.size(); ++step) {
        const uint32_t d = scan.distances[step];
        if (!wire::isValidDistance(d)) {
            if (!run.empty())
                runs.push_back(std::move(run));
            // A moved-from vector has no specified content, so it is cleared before it is filled
            // again.
            run.clear();
            continue;
        }
        // The angle comes from the step's index in the whole scan, so skipped steps do not shift
        // the points after them.
        const wire::Point point = wire::stepPoint(static_cast<int>(step), d, geometry);
        run.push_back(view.map(point.x, point.y));
    }
    // A run that reaches the last step has no invalid step to close it.
    if (!run.empty())
        runs.push_back(std::move(run));
    return runs;
}

// Three passes over all runs, so that no fan covers an outline and no outline covers a point, even
// where they belong to different runs.
void drawScan(QPainter &p, const View &view, const std::vector<std::vector<QPointF>> &runs)
{
    // What the sensor sees through: a fan from the sensor to each run.
    p.setPen(Qt::NoPen);
    p.setBrush(kFreeSpace);
    for (const auto &run : runs) {
        // The polygon closes itself back to the centre. A run of a single point encloses no area
        // and shows up only as its dot.
        QPolygonF fan;
        fan << view.centre;
        for (const QPointF &point : run)
            fan << point;
        p.drawPolygon(fan);
    }
    // Outlines, broken where neighbouring points jump (an edge in depth).
    const double jumpPx = 12;
    p.setPen(QPen(kOutline, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const auto &run : runs) {
        for (std::size_t i = 1; i < run.size(); ++i) {
            // The limit is in natural pixels, so its length in millimetres depends on the grid:
            // with 4000 mm across the 454 px radius, 12 px are about 106 mm. Zooming in therefore
            // breaks the outline at smaller jumps.
            const QPointF delta = run[i] - run[i - 1];
            if (std::hypot(delta.x(), delta.y()) <= jumpPx)
                p.drawLine(run[i - 1], run[i]);
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kPoint);
    for (const auto &run : runs) {
        for (const QPointF &point : run)
            p.drawEllipse(point, 2.2, 2.2);
    }
}

// A tick on the rim for each step inside the field of view that has no
// valid reading: a gap in the walls is then no reading, not open space.
void drawNoReadings(QPainter &p, const View &view, double radiusPx, const wire::Scan &scan,
                    const wire::Geometry &geometry)
{
    // Flat caps end each tick exactly on the rim instead of past it.
    p.setPen(QPen(kNoReading, 1.6, Qt::SolidLine, Qt::FlatCap));
    for (std::size_t step = 0; step < scan.distances.size(); ++step) {
        const int s = static_cast<int>(step);
        // Steps outside the field of view get no tick, since no reading is expected from them.
        if (wire::isValidDistance(scan.distances[step]) || !wire::insideFieldOfView(s, geometry))
            continue;
        const double rad = wire::stepAngleRad(s, geometry);
        const QPointF outward(-std::sin(rad),
                              -std::cos(rad)); // ahead is up, counter-clockwise to the left
        p.drawLine(view.centre + outward * (radiusPx - 14), view.centre + outward * radiusPx);
    }
}

// An arrowhead with its tip 13 px above the centre, pointing straight ahead, and a notch in its
// tail. The white border sets it off from the grid and the scan beneath.
void drawSensor(QPainter &p, const View &view)
{
    QPainterPath marker;
    const QPointF c = view.centre;
    marker.moveTo(c + QPointF(0, -13));
    marker.lineTo(c + QPointF(8, 8));
    marker.lineTo(c + QPointF(0, 3));
    marker.lineTo(c + QPointF(-8, 8));
    marker.closeSubpath();
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(kSensor);
    p.drawPath(marker);
}

void drawTexts(QPainter &p, const wire::Scan &scan, int scanNumber, const ScanFigures &figures,
               double ringMm, double firstDeg, double lastDeg)
{
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(26);
    title.setBold(true);
    p.setFont(title);
    p.setPen(kText);
    p.drawText(QRectF(0, 12, kImageSize, 34), Qt::AlignCenter,
               QStringLiteral("Scan %1   timestamp %2 ms").arg(scanNumber).arg(scan.timestamp));

    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(16);
    p.setFont(body);
    p.setPen(kGridLabel);
    QString figuresText =
        QStringLiteral("%1 of %2 steps valid").arg(figures.validSteps).arg(scan.distances.size());
    // Without a valid step there are no distances to quote, so only the count is shown.
    if (figures.validSteps > 0) {
        figuresText += QStringLiteral("   nearest %1   median %2   farthest %3")
                           .arg(metres(figures.nearestMm), metres(figures.medianMm),
                                metres(figures.farthestMm));
    }
    p.drawText(QRectF(0, 48, kImageSize, 24), Qt::AlignCenter, figuresText);

    const QString legend = QStringLiteral("seen from above, straight ahead up   rings every %1   "
                                          "field of view %2° to %3°")
                               .arg(metres(ringMm))
                               .arg(firstDeg, 0, 'f', 1)
                               .arg(lastDeg, 0, 'f', 1);
    // Starts right below the square field, at 1000 + 84 = 1084; the legend's swatches follow 36 px
    // below that same edge.
    p.drawText(QRectF(0, kImageSize + kTitleHeight, kImageSize, 30), Qt::AlignCenter, legend);
}

// What the shaded areas and the marks mean, one swatch each, centred on a
// line of their own.
void drawLegend(QPainter &p)
{
    enum class Mark { Area, Dot, Line, Tick };
    struct Item {
        QColor colour;
        Mark mark;
        QString text;
    };
    const Item items[] = {{kFreeSpace, Mark::Area, QStringLiteral("seen through: free space")},
                          {kOutsideView, Mark::Area, QStringLiteral("outside the field of view")},
                          {kPoint, Mark::Dot, QStringLiteral("reading")},
                          {kOutline, Mark::Line, QStringLiteral("outline")},
                          {kNoReading, Mark::Tick, QStringLiteral("no reading")}};
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(14);
    p.setFont(body);
    const QFontMetrics metrics(body);
    const int swatch = 16;
    const int gap = 6;
    const int between = 28;
    // The first pass only measures, so that the row can be centred. Five texts of 100 px would
    // take 5 * (16 + 6 + 100 + 28) = 750, less the gap after the last item: 722, so drawing starts
    // at x = 139.
    int width = 0;
    for (const Item &item : items)
        width += swatch + gap + metrics.boundingRect(item.text).width() + between;
    width -= between;
    double x = (kImageSize - width) / 2.0;
    const double y = kImageSize + kTitleHeight + 36;
    for (const Item &item : items) {
        p.setBrush(item.colour);
        switch (item.mark) {
        case Mark::Area:
            // The border keeps the pale fills visible on a background that is almost as pale.
            p.setPen(QPen(kGrid, 1));
            p.drawRect(QRectF(x, y, swatch, swatch));
            break;
        case Mark::Dot:
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(x + swatch / 2.0, y + swatch / 2.0), 3.0, 3.0);
            break;
        case Mark::Line:
            p.setPen(QPen(item.colour, 1.6));
            p.drawLine(QPointF(x, y + swatch / 2.0), QPointF(x + swatch, y + swatch / 2.0));
            break;
        case Mark::Tick:
            p.setPen(QPen(item.colour, 1.6, Qt::SolidLine, Qt::FlatCap));
            for (const double dx : {4.0, 8.0, 12.0})
                p.drawLine(QPointF(x + dx, y + 1), QPointF(x + dx, y + swatch - 1));
            break;
        }
        x += swatch + gap;
        // Must be measured as in the first pass, or the row is no longer centred.
        const int textWidth = metrics.boundingRect(item.text).width();
        p.setPen(kGridLabel);
        // The rectangle is 4 px larger than the text each way, as slack; x still advances by the
        // measured width alone.
        p.drawText(QRectF(x, y - 2, textWidth + 4, swatch + 4), Qt::AlignLeft | Qt::AlignVCenter,
                   item.text);
        x += textWidth + between;
    }
}

// Where the picture goes in a device area of another size: scaled to fit,
// centred.
struct Placement {
    double scale;
    QPointF offset;

    explicit Placement(const QSize &size)
    {
        const QSize natural = ScanPicture::naturalSize();
        // The smaller ratio wins, so the whole picture fits and keeps its proportions. An area of
        // 500 x 1148 gives ratios 0.5 and 1; the scale is 0.5 and the picture, then 574 high, is
        // moved down by 287.
        scale = std::min(static_cast<double>(size.width()) / natural.width(),
                         static_cast<double>(size.height()) / natural.height());
        offset = QPointF((size.width() - natural.width() * scale) / 2,
                         (size.height() - natural.height() * scale) / 2);
    }
};

// 500 - 46 = 454 natural pixels, the radius of the outer ring at any range.
double fieldRadiusPx() { return kImageSize / 2.0 - kMargin; }

// gridMm always spans the full field radius, so a smaller value means a larger drawing. The centre
// is at (500, 584), half the square below the title band.
View viewOf(double gridMm)
{
    return View{QPointF(kImageSize / 2.0, kTitleHeight + kImageSize / 2.0),
                fieldRadiusPx() / gridMm};
}

} // namespace

// 1000 x 1148 with the present constants.
QSize ScanPicture::naturalSize()
{
    return QSize(kImageSize, kImageSize + kTitleHeight + kFooterHeight);
}

// The range is the farthest distance plus 5 percent, at least 1000 mm, divided by zoom, which must
// be above zero. It is then rounded up to whole rings so that the last ring lies on the field's
// edge. A farthest distance of 4000 gives 4200, rings of 1000 and a grid of 5000; with zoom 2 it
// gives 2100, rings of 500 and a grid of 2500.
ScanPicture::ScanPicture(const wire::Scan &scan, int scanNumber, const wire::Geometry &geometry,
                         double zoom)
    : scan(scan), scanNumber(scanNumber), geometry(geometry)
{
    const double farthestMm = scanFigures(scan).farthestMm;
    const double rangeMm = std::max(1000.0, farthestMm * 1.05) / zoom;
    ringMm = ringStepMm(rangeMm);
    gridMm = std::ceil(rangeMm / ringMm) * ringMm;
}

void ScanPicture::paint(QPainter &p, const QSize &size) const
{
    const ScanFigures figures = scanFigures(scan);
    const wire::AngleSpan span =
        wire::measuredSpan(static_cast<int>(scan.distances.size()), geometry);
    const double firstDeg = span.firstDeg;
    const double lastDeg = span.lastDeg;

    // Paired with the restore at the end, so the caller's painter gets back its transform, pens
    // and clipping.
    p.save();
    // Filled before the transform is set, so the strips beside a centred picture get the
    // background too.
    p.fillRect(QRect(QPoint(0, 0), size), kBackground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Placement placement(size);
    // Translation comes before scaling because the offset is in device pixels; the other way round
    // it would be scaled as well.
    p.translate(placement.offset);
    p.scale(placement.scale, placement.scale);

    const View view = viewOf(gridMm);
    drawFieldOfView(p, view, fieldRadiusPx(), firstDeg, lastDeg);
    // Zoomed in, the points beyond the outer ring would cover the texts.
    if (figures.farthestMm > gridMm) {
        QPainterPath field;
        field.addEllipse(view.centre, fieldRadiusPx(), fieldRadiusPx());
        p.setClipPath(field);
    }
    drawScan(p, view, visibleRuns(scan, geometry, view));
    drawNoReadings(p, view, fieldRadiusPx(), scan, geometry);
    // The angle labels, title and legend lie outside the field, so the clip must be gone before
    // they are drawn.
    p.setClipping(false);
    drawGrid(p, view, gridMm, ringMm);
    drawSensor(p, view);
    drawTexts(p, scan, scanNumber, figures, ringMm, firstDeg, lastDeg);
    drawLegend(p);
    p.restore();
}

// Returns the index of the drawn point closest to position, or -1 if none lies within radiusPx.
// Both arguments are in device pixels, like size, which must be the size given to paint for the
// result to match the picture.
int ScanPicture::stepNear(const QSize &size, const QPointF &position, double radiusPx) const
{
    const Placement placement(size);
    const View view = viewOf(gridMm);
    // Undoes the placement: with scale 0.5 and offset (0, 287), the position (250, 579) becomes
    // (500, 584), the sensor itself. The radius is divided by the scale for the same reason.
    const QPointF at = (position - placement.offset) / placement.scale;
    const double reach = radiusPx / placement.scale;
    int nearest = -1;
    double nearestPx = reach;
    for (std::size_t step = 0; step < scan.distances.size(); ++step) {
        const uint32_t d = scan.distances[step];
        // Beyond the outer ring a point is not drawn.
        if (!wire::isValidDistance(d) || d > gridMm)
            continue;
        const wire::Point point = wire::stepPoint(static_cast<int>(step), d, geometry);
        const QPointF delta = view.map(point.x, point.y) - at;
        const double px = std::hypot(delta.x(), delta.y());
        // The limit shrinks with each hit. Equality counts, so a point exactly at the radius is
        // found, and of two equally near points the later step wins.
        if (px <= nearestPx) {
            nearest = static_cast<int>(step);
            nearestPx = px;
        }
    }
    return nearest;
}

} // namespace host
