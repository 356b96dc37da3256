// SPDX-License-Identifier: MIT
// The live view's picture: the newest scan as --plot draws it, at the
// scale --plot-range fixes or from the scan's readings. The mouse wheel
// zooms the distance scale, a double click resets it, and the point under
// the mouse is named by its step, angle and distance. Before the first
// scan it shows a line of text instead.
#ifndef TALVEN_HOST_VIEW_SCAN_AREA_H
#define TALVEN_HOST_VIEW_SCAN_AREA_H

#include "geometry/geometry.h"
#include "picture/scan_scale.h"
#include "wire/reply_format.h"

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>

namespace view {

class ScanArea : public QWidget {
    Q_OBJECT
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

    // A test setting: every frame takes at least this long to draw.
    void setFrameDelayMs(int ms) { frameDelayMs = ms; }

    QSize sizeHint() const override;

signals:
    void framePainted(int scanNumber);
    void pointChanged(const QString &description); // empty: no point under the mouse

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void describePointUnderMouse();

    geometry::Geometry geometry;
    double plotRangeMm;
    QString placeholderText;
    wire::Scan shown;
    int shownNumber = 0;
    double zoomFactor = 1.0;
    std::optional<QPointF> mouse;
    QString pointDescription;
    int frameDelayMs = 0;
};

} // namespace view

#endif
