// SPDX-License-Identifier: MIT
// The live view's window: the newest scan beside the run's figures. Space
// freezes and unfreezes the picture, S saves the scan shown as PNG, Q or
// Ctrl+C closes the window; closing it ends the run.
#ifndef TALVEN_HOST_VIEW_LIVE_WINDOW_H
#define TALVEN_HOST_VIEW_LIVE_WINDOW_H

#include "view/live_feed.h"
#include "view/scan_area.h"
#include "geometry/geometry.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

#include <atomic>
#include <deque>
#include <string>
#include <utility>
#include <vector>

class QLabel;

namespace view {

struct ViewSettings {
    std::string device; // HOST:PORT, for the title
    geometry::Geometry geometry;
    std::string plotFile;   // S saves beside it, named after it
    double plotRangeMm = 0; // the pictures' outer ring; 0: from the readings
};

// Settings for tests, from the environment:
//   TALVEN_HOST_VIEW_FRAME_MS=MS       every frame takes at least MS to draw
//   TALVEN_HOST_VIEW_CLOSE_AFTER=N     the window closes itself after N
//                                      frames, or once the run has ended
//                                      and its last scan is drawn
//   TALVEN_HOST_VIEW_RECORD=DIR        the picture at the --plot size; a
//                                      line per frame in DIR/frames.txt,
//                                      on closing DIR/window.png,
//                                      DIR/scan-area.png, DIR/figures.txt
struct ViewTestSettings {
    int frameDelayMs = 0;
    int closeAfterFrames = 0; // 0: never
    QString recordFolder;     // empty: none

    static ViewTestSettings fromEnvironment();
};

class LiveWindow : public QMainWindow {
    Q_OBJECT
public:
    // Closing sets `stop`; once `signalled` is set (Ctrl-C), the window
    // closes.
    LiveWindow(const LiveFeed &feed, std::atomic<bool> &stop, const std::atomic<bool> &signalled,
               const ViewSettings &settings,
               const ViewTestSettings &testSettings = ViewTestSettings());

    bool isFrozen() const { return frozen; }
    ScanArea &scanArea() { return *area; }
    QString figure(const QString &name) const; // the text beside `name`
    // Takes the newest scan and the figures now rather than at the next tick.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *makeFiguresPanel();
    void setFrozen(bool on);
    void saveShownScan();
    void showFigures(const LiveFigures &figures);
    void framePainted(int scanNumber);
    void record();
    double recentScanRate(int scansDone);
    QString shownStatus() const;

    const LiveFeed &feed;
    std::atomic<bool> &stop;
    const std::atomic<bool> &signalled;
    ViewSettings settings;
    ViewTestSettings testSettings;
    ScanArea *area;
    QLabel *connection;
    QLabel *scansDone;
    QLabel *scansFailed;
    QLabel *scanRate;
    QLabel *lastExchange;
    QLabel *distances;
    QLabel *lastFailure;
    QLabel *picture;
    std::vector<std::pair<QString, QLabel *>> figureRows;
    QTimer ticker;
    QElapsedTimer clock;
    std::deque<std::pair<qint64, int>> doneSamples; // (ms, scans done)
    bool frozen = false;
    bool closing = false;
    int framesPainted = 0;
    int lastPainted = 0; // scan number
    QFile frameLog;
};

} // namespace view

#endif
