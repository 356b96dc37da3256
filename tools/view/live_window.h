// SPDX-License-Identifier: MIT
// The live view's window: the newest scan beside the run's figures, or
// under them in a narrow window. Space freezes and unfreezes the picture,
// S saves the scan shown as PNG, Q or Ctrl+C closes the window; closing it
// ends the run. The picture is drawn again only for a newer scan, at most
// once a frame, the figures a few times a second: what the window costs
// does not grow with the scan rate.
#ifndef TALVEN_HOST_VIEW_LIVE_WINDOW_H
#define TALVEN_HOST_VIEW_LIVE_WINDOW_H

#include "host_run/live_feed.h"
#include "view/scan_area.h"
#include "geometry/geometry.h"
#include "picture/scan_plot.h"
#include "qtcompat/qt_widgets.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace view {

struct ViewSettings {
    std::string device; // HOST:PORT, for the title
    geometry::Geometry geometry;
    std::string plotFile;       // S saves beside it, named after it
    double plotRangeMm = 0;     // the pictures' outer ring; 0: from the readings
    picture::PlotSize plotSize; // S saves at it
    // Told of each scan S saved, with the file's path (UTF-8); may be empty.
    std::function<void(int scanNumber, const std::string &path)> scanSaved;
};

// Settings for tests, from the environment:
//   TALVEN_HOST_VIEW_FRAME_MS=MS       every frame takes at least MS to draw
//   TALVEN_HOST_VIEW_CLOSE_AFTER=N     the window closes itself after N
//                                      frames, or once the run has ended
//                                      and its last scan is drawn
//   TALVEN_HOST_VIEW_RECORD=DIR        the picture at the --plot size; a
//                                      line per frame in DIR/frames.txt,
//                                      the figures in DIR/figures.txt as
//                                      they are shown, on closing
//                                      DIR/window.png and DIR/scan-area.png
struct ViewTestSettings {
    int frameDelayMs = 0;
    int closeAfterFrames = 0; // 0: never
    QString recordFolder;     // empty: none

    static ViewTestSettings fromEnvironment();
};

class LiveWindow : public QMainWindow {
public:
    // Closing sets `stop`; once `signalled` is set (Ctrl-C), the window
    // closes.
    LiveWindow(const host_run::LiveFeed &feed, std::atomic<bool> &stop,
               const std::atomic<bool> &signalled, const ViewSettings &settings,
               const ViewTestSettings &testSettings = ViewTestSettings());

    bool isFrozen() const { return frozen; }
    ScanArea &scanArea() { return *area; }
    QString figure(const QString &name) const; // the text beside `name`
    // The status bar's message, or the key hints while there is none.
    QString statusText() const;
    bool figuresUnderThePicture() const { return narrow; }
    QWidget &figuresPanel() { return *figuresScroll; }
    // Takes the newest scan and the figures now rather than at the next tick.
    void refresh();
    // Called once, on this thread, as soon as the window sees that the run
    // has ended, while it stays open.
    void whenRunEnded(std::function<void()> then) { runEndedThen = std::move(then); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeFiguresPanel();
    void arrange(bool figuresUnder);
    void takeNewerScan();
    void setFrozen(bool on);
    void saveShownScan();
    void showFigures(const host_run::LiveFigures &figures);
    void framePainted(int scanNumber);
    void recordFigures();
    void record();
    double recentScanRate(int scansDone);
    QString shownStatus(const host_run::LiveFigures &figures) const;

    const host_run::LiveFeed &feed;
    std::atomic<bool> &stop;
    const std::atomic<bool> &signalled;
    ViewSettings settings;
    ViewTestSettings testSettings;
    ScanArea *area;
    QBoxLayout *row = nullptr;
    QFormLayout *form = nullptr;
    QWidget *panel = nullptr;
    QScrollArea *figuresScroll = nullptr;
    QLabel *hints = nullptr;
    QLabel *connection = nullptr;
    QLabel *scansDone = nullptr;
    QLabel *scansFailed = nullptr;
    QLabel *scanRate = nullptr;
    QLabel *lastExchange = nullptr;
    QLabel *distances = nullptr;
    QLabel *lastFailure = nullptr;
    QLabel *picture = nullptr;
    std::vector<std::pair<QString, QLabel *>> figureRows;
    QBasicTimer ticker;
    int ticks = 0;
    QElapsedTimer clock;
    std::deque<std::pair<qint64, int>> doneSamples; // (ms, scans done)
    bool frozen = false;
    bool closing = false;
    bool narrow = false;
    bool runEndTold = false;
    std::function<void()> runEndedThen;
    int framesPainted = 0;
    int lastPainted = 0;   // scan number
    int figuresOfScan = 0; // the scan the figures' distances are of
    QFile frameLog;
};

} // namespace view

#endif
