// SPDX-License-Identifier: MIT
#include "view/scan_area.h"

#include "picture/scan_painter.h"

#include <QtCore/QThread>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <cmath>

namespace view {

namespace {

constexpr double kZoomStep = 1.25; // per notch of the wheel
constexpr double kMinZoom = 1.0 / 16;
constexpr double kMaxZoom = 64;
constexpr double kPointReachPx = 8; // how near the mouse a point counts as under it

} // namespace

ScanArea::ScanArea(const geometry::Geometry &geometry, double plotRangeMm, QWidget *parent)
    : QWidget(parent), geometry(geometry), plotRangeMm(plotRangeMm),
      placeholderText(tr("waiting for the first scan"))
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(picture::ScanPicture::naturalSize() * 3 / 10);
}

picture::DistanceScale ScanArea::distanceScale() const
{
    return picture::chooseScale(shown, plotRangeMm, zoomFactor);
}

void ScanArea::setPlaceholder(const QString &text)
{
    if (text == placeholderText)
        return;
    placeholderText = text;
    if (shownNumber == 0)
        update();
}

QSize ScanArea::sizeHint() const { return picture::ScanPicture::naturalSize() * 3 / 4; }

void ScanArea::showScan(const wire::Scan &scan, int scanNumber)
{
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
    picture::ScanPicture(shown, shownNumber, geometry, distanceScale()).paint(painter, size());
    painter.end();
    emit framePainted(shownNumber);
    if (frameDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(frameDelayMs));
}

void ScanArea::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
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
    mouse = event->localPos();
    describePointUnderMouse();
}

void ScanArea::leaveEvent(QEvent *)
{
    mouse.reset();
    describePointUnderMouse();
}

void ScanArea::describePointUnderMouse()
{
    const int step = mouse && shownNumber > 0
                         ? picture::ScanPicture(shown, shownNumber, geometry, distanceScale())
                               .stepNear(size(), *mouse, kPointReachPx)
                         : -1;
    QString description;
    if (step >= 0) {
        description = tr("step %1: angle %2°, distance %3 mm")
                          .arg(step)
                          .arg(geometry::stepAngleDeg(step, geometry), 0, 'f', 2)
                          .arg(shown.distances[static_cast<std::size_t>(step)]);
    }
    if (description != pointDescription) {
        pointDescription = description;
        emit pointChanged(description);
    }
}

} // namespace view
