// SPDX-License-Identifier: MIT
#include "view/view_session.h"

#include "view/live_feed.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <future>
#include <vector>

namespace view {

namespace {

// What Qt says while its platform starts. Qt gives up on a platform that
// will not open with a fatal message, which would abort the process.
struct StartupMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<StartupMessage> startupMessages;
QtMessageHandler previousHandler = nullptr;
const ViewRefused *refusedBy = nullptr;

void onStartupMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        startupMessages.push_back({type, QByteArray(context.category), text});
        return;
    }
    // The platform's own words say why; the plugin loader's only which.
    QString why;
    QString which;
    for (const StartupMessage &message : startupMessages) {
        QString &into = message.category == "qt.qpa.plugin" ? which : why;
        if (message.category.startsWith("qt.qpa"))
            into += (into.isEmpty() ? "" : "; ") + message.text;
    }
    if (why.isEmpty())
        why = which;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const std::string where = platform.isEmpty() ? std::string("the default platform")
                                                 : "platform '" + platform.toStdString() + "'";
    std::_Exit((*refusedBy)("--view: no window can open on " + where + (why.isEmpty() ? "" : ": ") +
                            why.toLocal8Bit().toStdString()));
}

bool displayNamed()
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<QGuiApplication> openViewApplication(int &argc, char **argv,
                                                     const ViewRefused &refused)
{
    if (!displayNamed()) {
        refused("--view needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY or "
                "QT_QPA_PLATFORM); run without --view, or under xvfb-run");
        return nullptr;
    }
    refusedBy = &refused;
    previousHandler = qInstallMessageHandler(onStartupMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    refusedBy = nullptr;
    // Warnings about the session (an unset XDG_RUNTIME_DIR) are noise here;
    // those of the platform are not.
    for (const StartupMessage &message : startupMessages) {
        if (message.category != "default")
            previousHandler(message.type,
                            QMessageLogContext(nullptr, 0, nullptr, message.category.constData()),
                            message.text);
    }
    startupMessages.clear();
    return application;
}

host_run::LoopOutcome runInWindow(const ScanLoopRun &loop, const host_run::LoopEvents &events,
                                  const std::atomic<bool> &signalled, const ViewSettings &settings)
{
    LiveFeed feed;
    host_run::LoopEvents fed = events;
    fed.scanTaken = [&](int scanNumber, const host_run::ExchangeResult &result) {
        feed.scanTaken(scanNumber, result);
        return events.scanTaken(scanNumber, result);
    };
    fed.exchangeFailed = [&](const host_run::Failure &failure, int consecutiveFailures) {
        feed.exchangeFailed(failure);
        events.exchangeFailed(failure, consecutiveFailures);
    };
    fed.waiting = [&](const std::string &what, int waitedMs, int limitMs) {
        feed.waiting(what, waitedMs, limitMs);
        if (events.waiting)
            events.waiting(what, waitedMs, limitMs);
    };

    // The window learns of the end before the run says it anywhere else.
    fed.ended = [&](const host_run::LoopOutcome &outcome) {
        feed.runEnded(outcome.fatal         ? "gave up: " + outcome.fatal.message
                      : outcome.interrupted ? std::string("stopped")
                                            : std::string("all scans taken"));
        if (events.ended)
            events.ended(outcome);
    };

    std::atomic<bool> stop{false};
    std::packaged_task<host_run::LoopOutcome()> run([&] { return loop(fed, stop); });
    std::future<host_run::LoopOutcome> ran = run.get_future();
    // A QThread, not a bare one: the loop's socket needs Qt's thread data.
    std::unique_ptr<QThread> loopThread(QThread::create([&run] { run(); }));

    LiveWindow window(feed, stop, signalled, settings, ViewTestSettings::fromEnvironment());
    window.show();
    loopThread->start();
    QApplication::exec();
    stop = true;
    loopThread->wait();
    host_run::LoopOutcome outcome = ran.get(); // after all the loop did
    if (!signalled)
        outcome.interrupted = false;
    return outcome;
}

} // namespace view
