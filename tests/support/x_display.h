// SPDX-License-Identifier: MIT
// The X display a test runs on (xvfb-run's), used as a user uses it: a
// window found by its title, keys typed and the mouse moved and turned in
// it with xdotool (XDOTOOL names it), and a screenshot of it.
#ifndef TALVEN_TESTS_SUPPORT_X_DISPLAY_H
#define TALVEN_TESTS_SUPPORT_X_DISPLAY_H

#include <QtGui/QImage>

#include <string>
#include <vector>

namespace testsupport {

// The id of the window whose title is `title`, waiting at most timeoutMs
// for it to be mapped; empty if none came.
std::string windowTitled(const std::string &title, int timeoutMs);

// Focuses `window` and types `keys`, xdotool's names ("s", "space", "q").
bool typeInto(const std::string &window, const std::vector<std::string> &keys);

// Moves the mouse to (x, y) of `window`, then presses and releases each
// of `buttons` there (4 turns the wheel away from the user, 5 towards).
bool pointInto(const std::string &window, int x, int y, const std::vector<int> &buttons = {});

// What the screen shows of `window`; null without a QGuiApplication on
// the display.
QImage screenshotOf(const std::string &window);

} // namespace testsupport

#endif
