// SPDX-License-Identifier: MIT
#include "picture/picture_layout_p.h"

#include "qtcompat/qt_compat.h"
#include "picture/scan_stats.h"

#include <QtGui/QFontMetricsF>

namespace picture {

namespace {

// Text sizes at the natural size, and the smallest they get in a smaller
// area: below these a reader no longer makes them out at a glance.
constexpr int kTitlePx = 26, kSmallestTitlePx = 14;
constexpr int kBodyPx = 16, kSmallestBodyPx = 12;
constexpr int kLabelPx = 14, kSmallestLabelPx = 11;

// Phrases joined into one text that wraps between them, never inside one.
QString phrases(const QStringList &parts)
{
    QStringList kept;
    for (QString part : parts)
        kept << part.replace(QLatin1Char(' '), QChar(0x00A0));
    return kept.join(QStringLiteral("   "));
}

QFont fontOf(int naturalPx, int smallestPx, double scale, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(smallestPx, qRound(naturalPx * scale)));
    font.setBold(bold);
    return font;
}

// `text` word-wrapped to `width` from (`left`, `top`), as drawn with `flags`.
PlacedText wrapped(const QFont &font, const QString &text, int flags, double left, double top,
                   double width)
{
    const QRectF needed =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), flags | Qt::TextWordWrap, text);
    return {text, QRectF(left, top, width, needed.height()), flags | Qt::TextWordWrap};
}

// The legend's items in rows that fit `width`, each row centred, the last
// row ending at `bottom`; returns the top of the first row.
double layOutLegendRows(Layout &layout, const Content &content, double left, double width,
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
    layout.legendFlags = Qt::AlignLeft | Qt::AlignVCenter;
    return top;
}

// The scan's disc within the box, with room for the angle labels around it.
void layOutDisc(Layout &layout, const QRectF &box, double outerMm)
{
    const QFontMetricsF labels(layout.label);
    const double labelWidth = labels.boundingRect(QStringLiteral("+150°")).width();
    layout.tickPx = layout.px(14, 6);
    // Clear of the marks beyond the rim.
    layout.labelOffsetPx = labelWidth / 2 + 0.6 * layout.tickPx + layout.px(4, 2);
    const double across = box.width() / 2 - layout.labelOffsetPx - labelWidth / 2 - 2;
    const double upDown = box.height() / 2 - layout.labelOffsetPx - labels.height() / 2 - 2;
    layout.view.radiusPx = std::max(10.0, std::min(across, upDown));
    layout.view.centre = box.center();
    layout.view.pixelsPerMm = layout.view.radiusPx / outerMm;
}

// The fonts, and the title and the figures over `width` from `left`,
// centred or (`leftAligned`) not: what every arrangement starts from.
Layout topOf(const Content &content, const QSize &size, double left, double width,
             bool leftAligned = false)
{
    Layout layout;
    layout.scale = std::min(static_cast<double>(size.width()) / kNaturalWidth,
                            static_cast<double>(size.height()) / kNaturalHeight);
    layout.title = fontOf(kTitlePx, kSmallestTitlePx, layout.scale, true);
    layout.body = fontOf(kBodyPx, kSmallestBodyPx, layout.scale);
    layout.label = fontOf(kLabelPx, kSmallestLabelPx, layout.scale);
    layout.swatchPx = QFontMetricsF(layout.label).height();
    const double pad = layout.px(12, 4);
    const int flags = (leftAligned ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignTop;
    layout.titleText = wrapped(layout.title, content.title, flags, left, pad, width);
    layout.figuresText = wrapped(layout.body, content.figures, flags, left,
                                 layout.titleText.box.bottom() + layout.px(4, 2), width);
    return layout;
}

Layout topOf(const Content &content, const QSize &size)
{
    const double pad =
        std::max(4.0, 12 * std::min(static_cast<double>(size.width()) / kNaturalWidth,
                                    static_cast<double>(size.height()) / kNaturalHeight));
    return topOf(content, size, pad, size.width() - 2 * pad);
}

// The scale and the legend under the disc, across the area.
Layout stacked(const Content &content, const QSize &size, double outerMm)
{
    Layout layout = topOf(content, size);
    const double pad = layout.px(12, 4);
    const double width = size.width() - 2 * pad;
    const double legendTop = layOutLegendRows(layout, content, pad, width, size.height() - pad);
    PlacedText scale = wrapped(layout.body, phrases(content.scale), Qt::AlignHCenter | Qt::AlignTop,
                               pad, 0, width);
    scale.box.moveBottom(legendTop - layout.px(4, 2));
    layout.scaleTexts.push_back(scale);
    const double top = layout.figuresText.box.bottom() + layout.px(6, 3);
    layOutDisc(layout, QRectF(0, top, size.width(), scale.box.top() - layout.px(6, 3) - top),
               outerMm);
    return layout;
}

// `text` wrapped to `width` at (`left`, `top`), if no word of it is wider.
bool wrappedWithin(const QFont &font, const QString &text, double left, double top, double width,
                   PlacedText *placed)
{
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRectF needed = QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), flags, text);
    *placed = {text, QRectF(left, top, width, needed.height()), flags};
    return needed.width() <= width + 0.5;
}

// The scale's phrases, then the legend's items one a row, left-aligned in
// a column of `width` at `left` from `top`; the column's height, or -1
// when a word is wider than the column.
double layOutColumn(Layout &layout, const Content &content, double left, double top, double width)
{
    double y = top;
    PlacedText placed;
    for (const QString &phrase : content.scale) {
        if (!wrappedWithin(layout.body, phrase, left, y, width, &placed))
            return -1;
        layout.scaleTexts.push_back(placed);
        y = placed.box.bottom() + layout.px(2, 1);
    }
    y += layout.px(10, 5);
    const double textLeft = 1.4 * layout.swatchPx;
    for (const LegendItem &item : content.legend) {
        if (!wrappedWithin(layout.label, item.text, 0, 0, width - textLeft, &placed))
            return -1;
        const double rowPx = std::max(layout.swatchPx, placed.box.height()) + layout.px(6, 3);
        layout.legendItems.emplace_back(left, y, width, rowPx);
        y += rowPx;
    }
    layout.legendFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    return y - top;
}

// The column's width at which no text of it wraps.
double unwrappedWidth(const Layout &layout, const Content &content)
{
    double widest = 0;
    for (const QString &phrase : content.scale)
        widest = std::max(widest, QFontMetricsF(layout.body).boundingRect(phrase).width() + 2);
    for (const LegendItem &item : content.legend)
        widest = std::max(widest, QFontMetricsF(layout.label).boundingRect(item.text).width() +
                                      1.4 * layout.swatchPx + 2);
    return widest;
}

// Whether no word of the text is wider than its box.
bool holds(const QFont &font, const PlacedText &placed)
{
    return QFontMetricsF(font)
               .boundingRect(QRectF(0, 0, placed.box.width(), 1e6), placed.flags, placed.text)
               .width() <= placed.box.width() + 0.5;
}

// Where the column beside the disc goes: under the title and the
// figures, which go across the area; from the top, the title and the
// figures over the disc; or holding them too, the disc the whole height.
enum class Column { UnderTheTitle, BesideTheTitle, WithTheTitle };

// The width a disc takes, with its labels, when `height` bounds it.
double discWidthFor(const Layout &layout, double height)
{
    Layout disc = layout;
    layOutDisc(disc, QRectF(0, 0, 1e6, height), 1);
    return 2 * (disc.view.radiusPx + disc.labelOffsetPx + 2) +
           QFontMetricsF(layout.label).boundingRect(QStringLiteral("+150°")).width();
}

// The scale and the legend in a column of `width` at the right of the
// disc, placed as `where` says; the disc and the column centred across
// the area. False when the column does not hold its texts.
bool besideTheDisc(const Content &content, const QSize &size, double outerMm, double width,
                   Column where, Layout *into)
{
    const double pad = topOf(content, size).px(12, 4);
    const double rest = size.width() - 3 * pad - width;
    Layout layout = where == Column::UnderTheTitle    ? topOf(content, size)
                    : where == Column::BesideTheTitle ? topOf(content, size, pad, rest)
                                                      : topOf(content, size, 0, width, true);
    const double belowTitle = layout.figuresText.box.bottom() + layout.px(6, 3);
    const double columnTop = where == Column::UnderTheTitle    ? belowTitle
                             : where == Column::BesideTheTitle ? pad
                                                               : belowTitle + layout.px(4, 2);
    const double discTop = where == Column::WithTheTitle ? pad : belowTitle;
    const double height = size.height() - pad - columnTop;
    const double used = layOutColumn(layout, content, 0, columnTop, width);
    if (used < 0 || used > height || !holds(layout.title, layout.titleText) ||
        !holds(layout.body, layout.figuresText))
        return false;
    const double discWidth = std::min(discWidthFor(layout, size.height() - pad - discTop), rest);
    const double discLeft = where == Column::BesideTheTitle ? pad : (rest - discWidth) / 2 + pad;
    const double left =
        where == Column::BesideTheTitle ? size.width() - pad - width : discLeft + discWidth + pad;
    // Centred down the column; with the title, the title with it.
    const double down = where == Column::WithTheTitle ? (size.height() - pad - used - columnTop) / 2
                                                      : (height - used) / 2;
    for (PlacedText &text : layout.scaleTexts)
        text.box.translate(left, down);
    for (QRectF &item : layout.legendItems)
        item.translate(left, down);
    if (where == Column::WithTheTitle) {
        layout.titleText.box.translate(left, down);
        layout.figuresText.box.translate(left, down);
    }
    layOutDisc(layout, QRectF(discLeft, discTop, discWidth, size.height() - pad - discTop),
               outerMm);
    *into = layout;
    return true;
}

// The arrangement that gives the disc the most room: the texts stacked,
// or the scale and the legend beside it in the column that serves best,
// from the width at which its texts do not wrap down to the narrowest.
// A whole pixel more of radius, or the texts stay where a reader expects
// them.
Layout bestFor(const Content &content, const QSize &size, double outerMm)
{
    Layout best = stacked(content, size, outerMm);
    const Layout top = topOf(content, size);
    const double pad = top.px(12, 4);
    const double step = std::max(4.0, size.width() / 40.0);
    const double widest = std::min(unwrappedWidth(top, content), (size.width() - 3 * pad) / 2);
    const int widths = static_cast<int>((widest - 6 * top.swatchPx) / step) + 1;
    for (int narrower = 0; narrower < widths; ++narrower) {
        for (const Column where :
             {Column::UnderTheTitle, Column::BesideTheTitle, Column::WithTheTitle}) {
            Layout beside;
            if (besideTheDisc(content, size, outerMm, widest - narrower * step, where, &beside) &&
                beside.view.radiusPx >= best.view.radiusPx + 1)
                best = beside;
        }
    }
    return best;
}

} // namespace

QString metres(double mm)
{
    const double m = mm / 1000.0;
    return QString::number(m, 'f',
                           std::fmod(mm, 1000.0) == 0 ? 0 : (std::fmod(mm, 100.0) == 0 ? 1 : 2)) +
           QStringLiteral(" m");
}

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
    content.scale << QStringLiteral("seen from above, straight ahead up")
                  << QStringLiteral("rings every %1 to %2%3")
                         .arg(metres(scale.ringMm), metres(scale.outerMm),
                              scale.fixed ? QStringLiteral(" (fixed)") : QString())
                  << QStringLiteral("field of view %1° to %2°")
                         .arg(span.firstDeg, 0, 'f', 1)
                         .arg(span.lastDeg, 0, 'f', 1);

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

bool topHolds(const Layout &layout, const Content &content, const QSize &size)
{
    const Layout top = topOf(content, size);
    return top.titleText.box == layout.titleText.box &&
           top.figuresText.box == layout.figuresText.box;
}

Layout layoutFor(const Content &content, const QSize &size, double outerMm)
{
    return bestFor(content, size, outerMm);
}

} // namespace picture
