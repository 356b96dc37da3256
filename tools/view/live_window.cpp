// SPDX-License-Identifier: MIT
#include "view/live_window.h"

#include "picture/scan_painter.h"
#include "picture/scan_plot.h"
#include "picture/scan_stats.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStatusBar>

namespace view {

namespace {

// An eye needs no more, and the drawing leaves the loop's core alone.
constexpr int kTickMs = 40;
constexpr int kSavedMessageMs = 5000;
constexpr int kLongWaitMs = 500;

QString seconds(int ms) { return QString::number(ms / 1000.0, 'f', 1); }

QString linkText(const LiveFigures &figures)
{
    if (figures.runEnded)
        return QObject::tr("run ended: %1").arg(QString::fromStdString(figures.ending));
    const QString waitingFor = QString::fromStdString(figures.waitingFor);
    // The loop's pause between a failure and the next connection attempt.
    if (figures.link == LinkState::Reconnecting &&
        waitingFor.startsWith(QLatin1String("the next attempt")))
        return QObject::tr("reconnecting in %1 s")
            .arg(seconds(figures.waitLimitMs - figures.waitedMs));
    // A device that scans every 100 ms keeps the loop waiting most of the
    // time; only a wait that lasts is worth a word.
    if (!waitingFor.isEmpty() && figures.waitedMs >= kLongWaitMs) {
        return QObject::tr("waiting %1 s of %2 s for %3")
            .arg(seconds(figures.waitedMs), seconds(figures.waitLimitMs), waitingFor);
    }
    switch (figures.link) {
    case LinkState::Connecting: return QObject::tr("connecting");
    case LinkState::Connected: return QObject::tr("connected");
    case LinkState::Reconnecting: return QObject::tr("reconnecting");
    }
    return QString();
}

int environmentNumber(const char *name)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : 0;
}

} // namespace

ViewTestSettings ViewTestSettings::fromEnvironment()
{
    ViewTestSettings settings;
    settings.frameDelayMs = environmentNumber("TALVEN_HOST_VIEW_FRAME_MS");
    settings.closeAfterFrames = environmentNumber("TALVEN_HOST_VIEW_CLOSE_AFTER");
    settings.recordFolder = qEnvironmentVariable("TALVEN_HOST_VIEW_RECORD");
    return settings;
}

LiveWindow::LiveWindow(const LiveFeed &feed, std::atomic<bool> &stop,
                       const std::atomic<bool> &signalled, const ViewSettings &settings,
                       const ViewTestSettings &testSettings)
    : feed(feed), stop(stop), signalled(signalled), settings(settings), testSettings(testSettings),
      area(new ScanArea(settings.geometry, settings.plotRangeMm))
{
    setWindowTitle(tr("talven-host: %1").arg(QString::fromStdString(settings.device)));
    area->setFrameDelayMs(testSettings.frameDelayMs);

    auto *central = new QWidget;
    auto *row = new QHBoxLayout(central);
    row->addWidget(area, 1);
    row->addWidget(makeFiguresPanel());
    setCentralWidget(central);

    statusBar()->addPermanentWidget(
        new QLabel(tr("Space freeze   S save   wheel zoom   double click reset   Q quit")));
    connect(area, &ScanArea::pointChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text);
    });
    connect(area, &ScanArea::framePainted, this, &LiveWindow::framePainted);

    // Big enough to read, small enough for the screen.
    if (const QScreen *shown = QGuiApplication::primaryScreen())
        resize(sizeHint().boundedTo(shown->availableSize() * 9 / 10));
    if (!testSettings.recordFolder.isEmpty()) {
        area->setFixedSize(picture::ScanPicture::naturalSize());
        frameLog.setFileName(
            QDir(testSettings.recordFolder).filePath(QStringLiteral("frames.txt")));
        frameLog.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    }

    clock.start();
    connect(&ticker, &QTimer::timeout, this, &LiveWindow::refresh);
    ticker.start(kTickMs);
    refresh();
}

// The run's figures, one under the other: narrow, so that a small window
// leaves the picture its room, and scrolled when the window is too low for
// them all.
QWidget *LiveWindow::makeFiguresPanel()
{
    auto *panel = new QWidget;
    auto *form = new QFormLayout(panel);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    const auto addFigure = [&](const QString &name) {
        auto *value = new QLabel;
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QStringLiteral("<b>%1</b>").arg(name), value);
        figureRows.emplace_back(name, value);
        return value;
    };
    addFigure(tr("Device"))->setText(QString::fromStdString(settings.device));
    connection = addFigure(tr("Connection"));
    scansDone = addFigure(tr("Scans done"));
    scansFailed = addFigure(tr("Scans failed"));
    scanRate = addFigure(tr("Scan rate"));
    lastExchange = addFigure(tr("Last exchange"));
    distances = addFigure(tr("Nearest, median, farthest"));
    lastFailure = addFigure(tr("Last failure"));
    picture = addFigure(tr("Picture"));
    panel->setFixedWidth(panel->fontMetrics().averageCharWidth() * 30);

    auto *scrolled = new QScrollArea;
    scrolled->setWidget(panel);
    scrolled->setWidgetResizable(true); // grows with its figures' texts
    scrolled->setFrameShape(QFrame::NoFrame);
    scrolled->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrolled->setAlignment(Qt::AlignTop);
    scrolled->setFixedWidth(panel->width() + scrolled->verticalScrollBar()->sizeHint().width());
    return scrolled;
}

void LiveWindow::refresh()
{
    const LiveFigures figures = feed.figures();
    wire::Scan scan;
    int scanNumber = 0;
    if (!frozen && feed.takeNewer(area->scanNumber(), &scan, &scanNumber)) {
        area->showScan(scan, scanNumber);
        const picture::ScanFigures f = picture::scanFigures(area->scan());
        distances->setText(
            f.validSteps ? tr("%1, %2, %3 mm").arg(f.nearestMm).arg(f.medianMm).arg(f.farthestMm)
                         : tr("no valid step"));
    }
    showFigures(figures);
    area->setPlaceholder(
        figures.runEnded
            ? tr("no scan taken; run ended: %1").arg(QString::fromStdString(figures.ending))
            : tr("waiting for the first scan: %1").arg(linkText(figures)));
    // Ctrl-C closes the window on what the run came to.
    if (signalled && !closing) {
        close();
        return;
    }

    // Once the run has ended, the last scan is shown when the window has
    // drawn the newest one.
    if (testSettings.closeAfterFrames > 0 && figures.runEnded &&
        lastPainted == feed.newestScanNumber())
        close();
}

void LiveWindow::showFigures(const LiveFigures &figures)
{
    connection->setText(linkText(figures));
    scansDone->setText(QString::number(figures.scansDone));
    scansFailed->setText(QString::number(figures.scansFailed));
    scanRate->setText(tr("%1 scans/s").arg(recentScanRate(figures.scansDone), 0, 'f', 1));
    lastExchange->setText(figures.scansDone ? tr("%1 ms").arg(figures.lastExchangeMs, 0, 'f', 3)
                                            : QString());
    lastFailure->setText(figures.lastFailure.empty() ? tr("none")
                                                     : QString::fromStdString(figures.lastFailure));
    picture->setText(shownStatus());
}

QString LiveWindow::figure(const QString &name) const
{
    for (const auto &row : figureRows) {
        if (row.first == name)
            return row.second->text();
    }
    return QString();
}

QString LiveWindow::shownStatus() const
{
    if (area->scanNumber() == 0)
        return tr("no scan yet");
    const picture::DistanceScale scale = area->distanceScale();
    const QString how = area->zoom() != 1.0
                            ? tr("zoomed x%1 (double click resets)").arg(area->zoom(), 0, 'f', 2)
                        : scale.fixed ? tr("fixed by --plot-range")
                                      : tr("from the readings");
    return tr("scan %1, %2; outer ring %3 m, %4")
        .arg(area->scanNumber())
        .arg(frozen ? tr("frozen (Space goes on)") : tr("live"))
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
        statusBar()->showMessage(tr("no scan to save yet"), kSavedMessageMs);
        return;
    }
    // Beside the --plot file and named after it; "scan" when the plot goes
    // nowhere or to standard output.
    const bool plotIsAFile = !settings.plotFile.empty() && settings.plotFile != "-";
    const QFileInfo plot(QString::fromStdString(plotIsAFile ? settings.plotFile : "scan.png"));
    const QString path =
        QDir(plot.path())
            .filePath(
                QStringLiteral("%1-%2.png").arg(plot.completeBaseName()).arg(area->scanNumber()));
    std::string picture;
    std::string error;
    // Readers see the old file or the new one, never a part.
    QSaveFile file(path);
    if (!picture::drawScanPlot(area->scan(), area->scanNumber(), settings.geometry,
                               settings.plotRangeMm, picture::PlotSize(), "png", &picture,
                               &error))
        statusBar()->showMessage(QString::fromStdString(error), kSavedMessageMs);
    else if (!file.open(QIODevice::WriteOnly) ||
             file.write(picture.data(), static_cast<qint64>(picture.size())) < 0 || !file.commit())
        statusBar()->showMessage(tr("cannot save %1: %2").arg(path, file.errorString()),
                                 kSavedMessageMs);
    else
        statusBar()->showMessage(tr("scan %1 saved as %2").arg(area->scanNumber()).arg(path),
                                 kSavedMessageMs);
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
        QTimer::singleShot(0, this, &QWidget::close);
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

void LiveWindow::record()
{
    if (testSettings.recordFolder.isEmpty())
        return;
    const QDir folder(testSettings.recordFolder);
    area->setFrameDelayMs(0);
    grab().save(folder.filePath(QStringLiteral("window.png")), "PNG");
    area->grab().save(folder.filePath(QStringLiteral("scan-area.png")), "PNG");
    QFile figures(folder.filePath(QStringLiteral("figures.txt")));
    if (figures.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream out(&figures);
        for (const auto &row : figureRows)
            out << row.first << ": " << row.second->text() << '\n';
    }
}

} // namespace view
