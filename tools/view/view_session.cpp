// SPDX-License-Identifier: MIT
#include "view/view_session.h"

#include "host_run/live_feed.h"
#include "platform/platform.h"
#include "qtcompat/qt_compat.h"
#include "qtcompat/qt_widgets.h"

#include <QtCore/QThread>

#include <cstdlib>
#include <future>
#include <vector>

namespace view {

namespace {

// What Qt says while its platform starts. Qt 5 gives up on a platform that
// will not open with a fatal message, which would abort the process; Qt 4
// on Windows warns that it cannot create its windows, and goes on.
std::vector<qtcompat::QtMessage> startupMessages;
const ViewRefused *refusedBy = nullptr;

std::string whereFrom()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() ? std::string("the default platform")
                              : "platform '" + std::string(platform.constData()) + "'";
}

void onStartupMessage(const qtcompat::QtMessage &message)
{
    if (message.type != QtFatalMsg) {
        startupMessages.push_back(message);
        return;
    }
    // The platform's own words say why; the plugin loader's only which.
    QString why;
    QString which;
    for (const qtcompat::QtMessage &said : startupMessages) {
        QString &into = said.category == "qt.qpa.plugin" ? which : why;
        if (said.category.startsWith("qt.qpa"))
            into += (into.isEmpty() ? "" : "; ") + said.text;
    }
    if (why.isEmpty())
        why = which;
    std::_Exit((*refusedBy)("--view: no window can open on " + whereFrom() +
                            (why.isEmpty() ? "" : ": ") + why.toLocal8Bit().constData()));
}

#ifdef _WIN32
// Why no window can open: Qt's words when it failed to create one, a
// window of its own or a first one of ours; empty when it can.
std::string windowsRefusal()
{
    QWidget probe;
    probe.winId();
    for (const qtcompat::QtMessage &said : startupMessages)
        if (said.text.contains(QLatin1String("Failed to create")))
            return "--view: no window can open: this process has no desktop (a service, or Wine "
                   "without a display); Qt says: " +
                   std::string(said.text.trimmed().toLocal8Bit().constData());
    return std::string();
}
#else
bool displayNamed()
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qgetenv(name).isEmpty())
            return true;
    }
    return false;
}
#endif

// The polling loop's thread: a QThread, not a bare one, since the loop's
// socket needs Qt's thread data.
class LoopThread : public QThread {
public:
    explicit LoopThread(std::function<void()> body) : body(std::move(body)) {}

protected:
    void run() override { body(); }

private:
    std::function<void()> body;
};

} // namespace

std::unique_ptr<QCoreApplication> openViewApplication(int &argc, char **argv,
                                                      const ViewRefused &refused)
{
#ifndef _WIN32
    if (!displayNamed()) {
        refused("--view needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY or "
                "QT_QPA_PLATFORM); run without --view, or under xvfb-run");
        return nullptr;
    }
#endif
    refusedBy = &refused;
    std::unique_ptr<QCoreApplication> application;
    std::string refusal;
    {
        const qtcompat::CaughtMessages caught(onStartupMessage);
        application.reset(new QApplication(argc, argv));
#ifdef _WIN32
        refusal = windowsRefusal();
#endif
    }
    refusedBy = nullptr;
    // Warnings about the session (an unset XDG_RUNTIME_DIR) are noise here;
    // those of the platform are not.
    for (const qtcompat::QtMessage &message : startupMessages) {
        if (message.category.startsWith("qt.qpa"))
            qtcompat::CaughtMessages::passOn(message);
    }
    startupMessages.clear();
    if (!refusal.empty()) {
        refused(refusal);
        return nullptr;
    }
    return application;
}

int runInWindow(const ScanLoopRun &loop, const host_run::LoopEvents &events,
                const std::atomic<bool> &signalled, const ViewSettings &settings,
                const RunConcluded &concluded)
{
    host_run::LiveFeed feed;
    const host_run::LoopEvents fed = host_run::feeding(events, feed);
    std::atomic<bool> stop{false};
    std::packaged_task<host_run::LoopOutcome()> run([&] { return loop(fed, stop); });
    std::future<host_run::LoopOutcome> ran = run.get_future();
    LoopThread loopThread([&run] { run(); });

    bool done = false;
    int exitCode = 0;
    // Once, after all the loop did.
    const auto conclude = [&] {
        if (done)
            return;
        done = true;
        loopThread.wait();
        host_run::LoopOutcome outcome = ran.get();
        if (!signalled)
            outcome.interrupted = false;
        exitCode = concluded(outcome);
    };
    LiveWindow window(feed, stop, signalled, settings, ViewTestSettings::fromEnvironment());
    // A stop the window asked for ends the loop too: that is concluded
    // once the window has closed.
    window.whenRunEnded([&] {
        if (!stop)
            conclude();
    });
    window.show();
    loopThread.start();
    // The loop's thread keeps the priority it started with: on one core
    // the drawing waits for it, never it for the drawing.
    platform::lowerThreadPriority();
    QApplication::exec();
    stop = true;
    conclude();
    return exitCode;
}

} // namespace view
