// SPDX-License-Identifier: MIT
#include "x_display.h"

#include "tool_runs.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

namespace testsupport {

namespace {

// Finds, drives and photographs windows on the display. windowTitled turns a title into a window
// id, which the other functions take; typing and pointing each become a single xdotool run through
// the bounded runTool, while the screenshot goes through Qt instead.
constexpr int kXdotoolMs = 10000;

bool xdotool(const std::vector<std::string> &arguments, std::string *out = nullptr)
{
    const ToolRun run = runTool(XDOTOOL, arguments, kXdotoolMs);
    if (out)
        *out = run.out;
    return run.inTime && run.exitCode == 0;
}

// `text` as a POSIX extended pattern that matches it alone.
std::string spelt(const std::string &text)
{
    std::string pattern = "^";
    for (const char c : text) {
        // A backslash goes before each special character, so "a.b" becomes "^a\.b$" and does not
        // match "axb".
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

} // namespace

std::string windowTitled(const std::string &title, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const std::string pattern = spelt(title);
    // The search comes before the deadline check, so even a timeoutMs of 0 looks once.
    do {
        std::string found;
        if (xdotool({"search", "--onlyvisible", "--name", pattern}, &found) && !found.empty())
            return found.substr(0, found.find('\n'));
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return std::string();
}

bool typeInto(const std::string &window, const std::vector<std::string> &keys)
{
    // Focus and keys share one run, and --sync holds the keys back until the focus has arrived.
    std::vector<std::string> arguments = {"windowfocus", "--sync", window, "key", "--delay", "50"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return xdotool(arguments);
}

bool pointInto(const std::string &window, int x, int y, const std::vector<int> &buttons)
{
    std::vector<std::string> arguments = {"mousemove", "--sync",          "--window",
                                          window,      std::to_string(x), std::to_string(y)};
    for (const int button : buttons) {
        arguments.push_back("click");
        arguments.push_back(std::to_string(button));
    }
    return xdotool(arguments);
}

QImage screenshotOf(const std::string &window)
{
    // The cast gives null for no application and for a plain QCoreApplication alike.
    QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    if (!screen)
        return QImage();
    // `window` must be a decimal id: std::stoul throws on an empty string.
    return screen->grabWindow(static_cast<WId>(std::stoul(window))).toImage();
}

} // namespace testsupport
