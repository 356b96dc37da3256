// SPDX-License-Identifier: MIT
#include "view/live_window.h"

#include "picture/scan_painter.h"
#include "picture/scan_stats.h"
#include "qtcompat/qt_compat.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QTextStream>
#include <QtCore/QTimerEvent>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QResizeEvent>

namespace view {

namespace {

// A frame at most every 40 ms: an eye needs no more, and the drawing
// leaves the loop's core alone. The figures every sixth frame: numbers
// that change faster are not read.
constexpr int kTickMs = 40;
constexpr int kFiguresEveryTicks = 6;
constexpr int kSavedMessageMs = 5000;
constexpr int kLongWaitMs = 500;
// Below this width the figures go under the picture, in a quarter of the
// window's height.
constexpr int kNarrowBelowPx = 600;
constexpr int kSmallestFiguresPx = 72;
// What the window holds at the least: a screen of 480x360 takes it.
const QSize kSmallestContent(360, 240);

QString text(const std::string &utf8) { return QString::fromUtf8(utf8.c_str()); }

QString seconds(int ms) { return QString::number(ms / 1000.0, 'f', 1); }

QString linkText(const host_run::LiveFigures &figures)
{
    if (figures.loopEnded)
        return QStringLiteral("run ended: %1").arg(text(figures.ending));
    const QString waitingFor = text(figures.waitingFor);
    // The loop's pause between a failure and the next connection attempt.
    if (figures.link == host_run::LinkState::Reconnecting &&
        waitingFor.startsWith(QLatin1String("the next attempt")))
        return QStringLiteral("reconnecting in %1 s")
            .arg(seconds(figures.waitLimitMs - figures.waitedMs));
    // A device that scans every 100 ms keeps the loop waiting most of the
    // time; only a wait that lasts is worth a word.
    if (!waitingFor.isEmpty() && figures.waitedMs >= kLongWaitMs) {
        return QStringLiteral("waiting %1 s of %2 s for %3")
            .arg(seconds(figures.waitedMs), seconds(figures.waitLimitMs), waitingFor);
    }
    switch (figures.link) {
    case host_run::LinkState::Connecting: return QStringLiteral("connecting");
    case host_run::LinkState::Connected: return QStringLiteral("connected");
    case host_run::LinkState::Reconnecting: return QStringLiteral("reconnecting");
    }
    return QString();
}

QString keyHints(bool narrow)
{
    return narrow
               ? QStringLiteral("Space freeze  S save  wheel zoom  Q quit")
               : QStringLiteral("Space freeze   S save   wheel zoom   double click reset   Q quit");
}

int environmentNumber(const char *name)
{
    bool ok = false;
    const int value = qgetenv(name).toInt(&ok);
    return ok && value > 0 ? value : 0;
}

// Only a text that changed: a label that is set lays its window out anew.
void setText(QLabel *label, const QString &now)
{
    if (label->text() != now)
        label->setText(now);
}

} // namespace

ViewTestSettings ViewTestSettings::fromEnvironment()
{
    ViewTestSettings settings;
    settings.frameDelayMs = environmentNumber("TALVEN_HOST_VIEW_FRAME_MS");
    settings.closeAfterFrames = environmentNumber("TALVEN_HOST_VIEW_CLOSE_AFTER");
    settings.recordFolder = QString::fromLocal8Bit(qgetenv("TALVEN_HOST_VIEW_RECORD"));
    return settings;
}

LiveWindow::LiveWindow(const host_run::LiveFeed &feed, std::atomic<bool> &stop,
                       const std::atomic<bool> &signalled, const ViewSettings &settings,
                       const ViewTestSettings &testSettings)
    : feed(feed), stop(stop), signalled(signalled), settings(settings), testSettings(testSettings),
      area(new ScanArea(settings.geometry, settings.plotRangeMm))
{
    setWindowTitle(QStringLiteral("talven-host: %1").arg(text(settings.device)));
    area->setFrameDelayMs(testSettings.frameDelayMs);

    auto *central = new QWidget;
    row = new QBoxLayout(QBoxLayout::LeftToRight, central);
    row->addWidget(area, 1);
    row->addWidget(makeFiguresPanel());
    // The window may get narrower than the figures beside the picture
    // take: then they go under it.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    central->setMinimumSize(kSmallestContent);
    setCentralWidget(central);
    arrange(false);

    // A message hides the hints, so that it has the status bar's width.
    hints = new QLabel(keyHints(narrow));
    hints->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(hints, 1);
    area->pointChanged = [this](const QString &description) {
        if (description.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(description);
    };
    area->framePainted = [this](int scanNumber) { framePainted(scanNumber); };

    // Big enough to read, small enough for the screen; what is recorded
    // at the plot's size, whole.
    const QSize screen = qtcompat::availableScreenSize();
    if (!testSettings.recordFolder.isEmpty()) {
        area->setFixedSize(settings.plotSize.width, settings.plotSize.height);
        resize(sizeHint());
        frameLog.setFileName(
            QDir(testSettings.recordFolder).filePath(QStringLiteral("frames.txt")));
        frameLog.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    } else if (!screen.isEmpty()) {
        resize(sizeHint().boundedTo(screen * 9 / 10));
    }

    clock.start();
    ticker.start(kTickMs, this);
    refresh();
}

// The run's figures, one under the other: narrow, so that a small window
// leaves the picture its room, and scrolled when the window is too low for
// them all.
QWidget *LiveWindow::makeFiguresPanel()
{
    panel = new QWidget;
    form = new QFormLayout(panel);
    const auto addFigure = [&](const QString &name) {
        auto *value = new QLabel;
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QStringLiteral("<b>%1</b>").arg(name), value);
        figureRows.emplace_back(name, value);
        return value;
    };
    addFigure(QStringLiteral("Device"))->setText(text(settings.device));
    connection = addFigure(QStringLiteral("Connection"));
    scansDone = addFigure(QStringLiteral("Scans done"));
    scansFailed = addFigure(QStringLiteral("Scans failed"));
    scanRate = addFigure(QStringLiteral("Scan rate"));
    lastExchange = addFigure(QStringLiteral("Last exchange"));
    distances = addFigure(QStringLiteral("Nearest, median, farthest"));
    lastFailure = addFigure(QStringLiteral("Last failure"));
    picture = addFigure(QStringLiteral("Picture"));

    figuresScroll = new QScrollArea;
    figuresScroll->setWidget(panel);
    figuresScroll->setWidgetResizable(true); // grows with its figures' texts
    figuresScroll->setFrameShape(QFrame::NoFrame);
    figuresScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    figuresScroll->setAlignment(Qt::AlignTop);
    return figuresScroll;
}

// Beside the picture in a column of their own, or under it across the
// window, each figure's name and value on one line.
void LiveWindow::arrange(bool figuresUnder)
{
    narrow = figuresUnder;
    if (hints)
        hints->setText(keyHints(narrow));
    const int scrollBar = figuresScroll->verticalScrollBar()->sizeHint().width();
    row->setDirection(figuresUnder ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    form->setRowWrapPolicy(figuresUnder ? QFormLayout::DontWrapRows : QFormLayout::WrapAllRows);
    if (figuresUnder) {
        panel->setMinimumWidth(0);
        panel->setMaximumWidth(QWIDGETSIZE_MAX);
        figuresScroll->setMinimumWidth(0);
        figuresScroll->setMaximumWidth(QWIDGETSIZE_MAX);
        figuresScroll->setFixedHeight(std::max(kSmallestFiguresPx, height() / 4));
    } else {
        panel->setFixedWidth(panel->fontMetrics().averageCharWidth() * 30);
        figuresScroll->setMinimumHeight(0);
        figuresScroll->setMaximumHeight(QWIDGETSIZE_MAX);
        figuresScroll->setFixedWidth(panel->width() + scrollBar);
    }
}

void LiveWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    const bool under = event->size().width() < kNarrowBelowPx;
    if (under != narrow || under)
        arrange(under);
}

void LiveWindow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != ticker.timerId()) {
        QMainWindow::timerEvent(event);
        return;
    }
    if (++ticks % kFiguresEveryTicks == 0) {
        refresh();
        return;
    }
    takeNewerScan();
    if (signalled && !closing)
        close();
}

void LiveWindow::takeNewerScan()
{
    wire::Scan scan;
    int scanNumber = 0;
    if (!frozen && feed.takeNewer(area->scanNumber(), &scan, &scanNumber))
        area->showScan(scan, scanNumber);
}

void LiveWindow::refresh()
{
    const host_run::LiveFigures figures = feed.figures();
    takeNewerScan();
    showFigures(figures);
    area->setPlaceholder(
        figures.loopEnded
            ? QStringLiteral("no scan taken; run ended: %1").arg(text(figures.ending))
            : QStringLiteral("waiting for the first scan: %1").arg(linkText(figures)));
    // Ctrl-C closes the window on what the run came to.
    if (signalled && !closing) {
        close();
        return;
    }
    if (figures.loopEnded && !runEndTold) {
        runEndTold = true;
        if (runEndedThen)
            runEndedThen();
    }
    // Once the run has ended, the last scan is shown when the window has
    // drawn the newest one.
    if (testSettings.closeAfterFrames > 0 && figures.loopEnded &&
        lastPainted == feed.newestScanNumber())
        close();
}

void LiveWindow::showFigures(const host_run::LiveFigures &figures)
{
    setText(connection, linkText(figures));
    setText(scansDone, QString::number(figures.scansDone));
    setText(scansFailed, QString::number(figures.scansFailed));
    const double recent = recentScanRate(figures.scansDone);
    setText(scanRate,
            figures.loopEnded
                ? QStringLiteral("%1 scans/s over the run").arg(figures.runRateHz(), 0, 'f', 1)
                : QStringLiteral("%1 scans/s").arg(recent, 0, 'f', 1));
    setText(lastExchange, figures.scansDone
                              ? QStringLiteral("%1 ms").arg(figures.lastExchangeMs, 0, 'f', 3)
                              : QString());
    setText(lastFailure,
            figures.lastFailure.empty() ? QStringLiteral("none") : text(figures.lastFailure));
    if (area->scanNumber() != figuresOfScan) {
        figuresOfScan = area->scanNumber();
        const picture::ScanFigures f = picture::scanFigures(area->scan());
        setText(
            distances,
            f.validSteps
                ? QStringLiteral("%1, %2, %3 mm").arg(f.nearestMm).arg(f.medianMm).arg(f.farthestMm)
                : QStringLiteral("no valid step"));
    }
    setText(picture, shownStatus(figures));
    recordFigures();
}

QString LiveWindow::figure(const QString &name) const
{
    for (const auto &row : figureRows) {
        if (row.first == name)
            return row.second->text();
    }
    return QString();
}

QString LiveWindow::statusText() const
{
    const QString message = statusBar()->currentMessage();
    return message.isEmpty() ? hints->text() : message;
}

QString LiveWindow::shownStatus(const host_run::LiveFigures &figures) const
{
    if (area->scanNumber() == 0)
        return QStringLiteral("no scan yet");
    const picture::DistanceScale scale = area->distanceScale();
    const QString how =
        area->zoom() != 1.0
            ? QStringLiteral("zoomed x%1 (double click resets)").arg(area->zoom(), 0, 'f', 2)
        : scale.fixed ? QStringLiteral("fixed by --plot-range")
                      : QStringLiteral("from the readings");
    const QString which = frozen ? QStringLiteral("frozen (Space goes on)")
                          : figures.loopEnded && area->scanNumber() == feed.newestScanNumber()
                              ? QStringLiteral("the last")
                              : QStringLiteral("live");
    return QStringLiteral("scan %1, %2; outer ring %3 m, %4")
        .arg(area->scanNumber())
        .arg(which)
        .arg(scale.outerMm / 1000, 0, 'g', 4)
        .arg(how);
}

// Over about the last second.
double LiveWindow::recentScanRate(int done)
{
    const qint64 now = clock.elapsed();
    doneSamples.emplace_back(now, done);
    while (doneSamples.size() > 2 && now - doneSamples[1].first >= 1000)
        doneSamples.pop_front();
    const qint64 spanMs = now - doneSamples.front().first;
    return spanMs >= 250 ? (done - doneSamples.front().second) * 1000.0 / spanMs : 0.0;
}

void LiveWindow::setFrozen(bool on)
{
    frozen = on;
    refresh();
}

void LiveWindow::saveShownScan()
{
    if (area->scanNumber() == 0) {
        statusBar()->showMessage(QStringLiteral("no scan to save yet"), kSavedMessageMs);
        return;
    }
    // Beside the --plot file and named after it; "scan" when the plot goes
    // nowhere or to standard output.
    const bool plotIsAFile = !settings.plotFile.empty() && settings.plotFile != "-";
    const QFileInfo plot(text(plotIsAFile ? settings.plotFile : "scan.png"));
    const QString name =
        QStringLiteral("%1-%2.png").arg(plot.completeBaseName()).arg(area->scanNumber());
    const QString path =
        plot.path() == QLatin1String(".") ? name : QDir(plot.path()).filePath(name);
    std::string picture;
    std::string error;
    qtcompat::SaveFile file(path);
    if (!picture::drawScanPlot(area->scan(), area->scanNumber(), settings.geometry,
                               settings.plotRangeMm, settings.plotSize, "png", &picture, &error)) {
        statusBar()->showMessage(text(error), kSavedMessageMs);
        return;
    }
    if (!file.open() || !file.write(picture.data(), static_cast<qint64>(picture.size())) ||
        !file.commit()) {
        statusBar()->showMessage(QStringLiteral("cannot save %1: %2").arg(path, file.errorString()),
                                 kSavedMessageMs);
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("scan %1 saved as %2").arg(area->scanNumber()).arg(path), kSavedMessageMs);
    if (settings.scanSaved)
        settings.scanSaved(area->scanNumber(), path.toUtf8().constData());
}

void LiveWindow::framePainted(int scanNumber)
{
    // Neither the pictures taken for the record nor those drawn while the
    // window is about to close count.
    if (closing ||
        (testSettings.closeAfterFrames > 0 && framesPainted >= testSettings.closeAfterFrames))
        return;
    ++framesPainted;
    lastPainted = scanNumber;
    if (frameLog.isOpen()) {
        QTextStream(&frameLog) << "frame " << framesPainted << " scan " << scanNumber << " newest "
                               << feed.newestScanNumber() << '\n';
        frameLog.flush();
    }
    if (testSettings.closeAfterFrames > 0 && framesPainted >= testSettings.closeAfterFrames)
        QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}

void LiveWindow::keyPressEvent(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Space: setFrozen(!frozen); break;
    case Qt::Key_S: saveShownScan(); break;
    case Qt::Key_Q: close(); break;
    case Qt::Key_C:
        if (control) {
            close();
            break;
        }
        [[fallthrough]];
    default: QMainWindow::keyPressEvent(event); return;
    }
    event->accept();
}

void LiveWindow::closeEvent(QCloseEvent *event)
{
    if (!closing) {
        closing = true;
        stop = true;
        ticker.stop();
        record();
    }
    event->accept();
}

// The figures and what the status bar says, written over as they change.
void LiveWindow::recordFigures()
{
    if (testSettings.recordFolder.isEmpty())
        return;
    QFile figures(QDir(testSettings.recordFolder).filePath(QStringLiteral("figures.txt")));
    if (!figures.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&figures);
    out.setCodec("UTF-8");
    for (const auto &row : figureRows)
        out << row.first << ": " << row.second->text() << '\n';
    out << "Status: " << statusText() << '\n';
}

void LiveWindow::record()
{
    if (testSettings.recordFolder.isEmpty())
        return;
    const QDir folder(testSettings.recordFolder);
    area->setFrameDelayMs(0);
    showFigures(feed.figures());
    qtcompat::grab(*this).save(folder.filePath(QStringLiteral("window.png")), "PNG");
    qtcompat::grab(*area).save(folder.filePath(QStringLiteral("scan-area.png")), "PNG");
    recordFigures();
}

} // namespace view
