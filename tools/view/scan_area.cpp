// SPDX-License-Identifier: MIT
#include "view/scan_area.h"

#include "qtcompat/qt_compat.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace view {

namespace {

constexpr double kZoomStep = 1.25; // per notch of the wheel
// From 1, 19 notches one way reach the upper bound (1.25^18 is about 55.5, 1.25^19 about 69.4) and
// 13 the other way the lower.
constexpr double kMinZoom = 1.0 / 16;
constexpr double kMaxZoom = 64;
constexpr double kPointReachPx = 8; // how near the mouse a point counts as under it
// The smallest area that still shows a scan: a window of 480x360 holds it
// with the figures under it.
constexpr int kSmallestWidth = 240;
constexpr int kSmallestHeight = 160;

} // namespace

ScanArea::ScanArea(const geometry::Geometry &geometry, double plotRangeMm, QWidget *parent)
    : QWidget(parent), steps(geometry), plotRangeMm(plotRangeMm),
      placeholderText(QStringLiteral("waiting for the first scan"))
{
    // Without tracking, Qt sends move events only while a button is held, and the point under a
    // hovering mouse would go unnamed.
    setMouseTracking(true);
    // Qt no longer clears the background first, so both branches of paintEvent have to cover the
    // whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kSmallestWidth, kSmallestHeight);
}

picture::DistanceScale ScanArea::distanceScale() const
{
    return picture::chooseScale(shown, plotRangeMm, zoomFactor);
}

picture::ScanPicture ScanArea::shownPicture() const
{
    return picture::ScanPicture(shown, shownNumber, steps, distanceScale());
}

void ScanArea::setPlaceholder(const QString &text)
{
    if (text == placeholderText)
        return;
    placeholderText = text;
    // The text is on screen only while the number is 0; after that a change is stored without a
    // repaint.
    if (shownNumber == 0)
        update();
}

QSize ScanArea::sizeHint() const { return picture::ScanPicture::naturalSize() * 3 / 4; }

void ScanArea::showScan(const wire::Scan &scan, int scanNumber)
{
    // Scan and number are set before the description, which reads both: under a mouse at rest the
    // distance can change with the scan.
    shown = scan;
    shownNumber = scanNumber;
    describePointUnderMouse();
    update();
}

void ScanArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (shownNumber == 0) {
        painter.fillRect(rect(), palette().window());
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         placeholderText);
        return;
    }
    // Drawn into an image as the plot is, then shown: the window's
    // pixels are the plot's, whatever the window's own format.
    if (frame.size() != size())
        frame = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter framePainter(&frame);
    shownPicture().paint(framePainter, size(), nullptr, &cache);
    // Ends painting on the image before it is drawn to the widget.
    framePainter.end();
    painter.drawImage(QPoint(0, 0), frame);
    // The widget's painter is closed before the callback runs, so that code never meets a paint
    // still active here.
    painter.end();
    if (framePainted)
        framePainted(shownNumber);
    // Sleeps on the GUI thread, after the frame has been reported, so events wait too.
    if (frameDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(frameDelayMs));
}

void ScanArea::wheelEvent(QWheelEvent *event)
{
    const double notches = qtcompat::wheelNotches(*event);
    // Two notches from 1 give 1.5625. The clamped value is what is kept: a notch up from 60 gives
    // 64, and one back gives 51.2, not 60.
    zoomFactor = std::clamp(zoomFactor * std::pow(kZoomStep, notches), kMinZoom, kMaxZoom);
    describePointUnderMouse();
    update();
    event->accept();
}

void ScanArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    zoomFactor = 1.0;
    describePointUnderMouse();
    update();
    event->accept();
}

void ScanArea::mouseMoveEvent(QMouseEvent *event)
{
    mouse = event->pos();
    describePointUnderMouse();
}

void ScanArea::leaveEvent(QEvent *)
{
    mouse.reset();
    describePointUnderMouse();
}

void ScanArea::describePointUnderMouse()
{
    // Without a mouse position or a scan the step is -1 and the text stays empty. The lookup
    // shares its cache with paintEvent.
    const int step = mouse && shownNumber > 0
                         ? shownPicture().stepNear(size(), QPointF(*mouse), kPointReachPx, &cache)
                         : -1;
    QString now;
    if (step >= 0) {
        now = QStringLiteral("step %1: angle %2°, distance %3 mm")
                  .arg(step)
                  .arg(geometry::stepAngleDeg(step, steps), 0, 'f', 2)
                  .arg(shown.distances[static_cast<std::size_t>(step)]);
    }
    if (now != description) {
        description = now;
        if (pointChanged)
            pointChanged(description);
    }
}

} // namespace view
