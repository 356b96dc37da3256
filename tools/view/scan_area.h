// SPDX-License-Identifier: MIT
// The live view's picture: the newest scan as --plot draws it, at the
// scale --plot-range fixes or from the scan's readings. The mouse wheel
// zooms the distance scale, a double click resets it, and the point under
// the mouse is named by its step, angle and distance. Before the first
// scan it shows a line of text instead. It draws only when the scan or
// the view changes, and then only the scan over the parts kept.
#ifndef TALVEN_HOST_VIEW_SCAN_AREA_H
#define TALVEN_HOST_VIEW_SCAN_AREA_H

#include "geometry/geometry.h"
#include "picture/scan_painter.h"
#include "picture/scan_scale.h"
#include "qtcompat/qt_widgets.h"
#include "wire/reply_format.h"

#include <QtCore/QPoint>
#include <QtGui/QImage>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace view {

class ScanArea : public QWidget {
public:
    // `plotRangeMm` 0: the scale from each scan's readings.
    ScanArea(const geometry::Geometry &geometry, double plotRangeMm, QWidget *parent = nullptr);

    void showScan(const wire::Scan &scan, int scanNumber);
    int scanNumber() const { return shownNumber; } // 0: none yet
    const wire::Scan &scan() const { return shown; }
    double zoom() const { return zoomFactor; }
    picture::DistanceScale distanceScale() const; // of the scan shown
    // What the area says while it has no scan.
    void setPlaceholder(const QString &text);
    const QString &placeholder() const { return placeholderText; }
    // What the mouse is over; empty: no point.
    const QString &pointDescription() const { return description; }

    // Told on this thread: each frame drawn, with its scan's number, and
    // each change of the point under the mouse.
    std::function<void(int scanNumber)> framePainted;
    std::function<void(const QString &description)> pointChanged;

    // A test setting: every frame takes at least this long to draw.
    void setFrameDelayMs(int ms) { frameDelayMs = ms; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    picture::ScanPicture shownPicture() const;
    void describePointUnderMouse();

    geometry::Geometry steps; // where each step points
    double plotRangeMm;
    QString placeholderText;
    wire::Scan shown;
    int shownNumber = 0;
    double zoomFactor = 1.0;
    std::optional<QPoint> mouse;
    QString description;
    int frameDelayMs = 0;
    picture::PictureCache cache;
    QImage frame;
};

} // namespace view

#endif
