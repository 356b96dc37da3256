// SPDX-License-Identifier: MIT
// The widgets of the live view, which Qt 5 moved out of QtGui into
// QtWidgets, and the widget calls that Qt 4.8 and Qt 5 spell differently.
// Header only: the view links the widgets, the other tools do not.
#ifndef TALVEN_HOST_QT_WIDGETS_H
#define TALVEN_HOST_QT_WIDGETS_H

#include <QtCore/QSize>
#include <QtCore/QtGlobal>
#include <QtGui/QPixmap>
#include <QtGui/QWheelEvent>

#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
#    include <QtGui/QGuiApplication>
#    include <QtGui/QScreen>
#    include <QtWidgets/QApplication>
#    include <QtWidgets/QBoxLayout>
#    include <QtWidgets/QFormLayout>
#    include <QtWidgets/QLabel>
#    include <QtWidgets/QMainWindow>
#    include <QtWidgets/QScrollArea>
#    include <QtWidgets/QScrollBar>
#    include <QtWidgets/QStatusBar>
#    include <QtWidgets/QWidget>
#else
#    include <QtGui/QApplication>
#    include <QtGui/QBoxLayout>
#    include <QtGui/QDesktopWidget>
#    include <QtGui/QFormLayout>
#    include <QtGui/QLabel>
#    include <QtGui/QMainWindow>
#    include <QtGui/QScrollArea>
#    include <QtGui/QScrollBar>
#    include <QtGui/QStatusBar>
#    include <QtGui/QWidget>
#endif

namespace qtcompat {

// What the primary screen leaves to windows; empty without one.
inline QSize availableScreenSize()
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableSize() : QSize();
#else
    return QApplication::desktop()->availableGeometry().size();
#endif
}

// The widget as it draws itself.
inline QPixmap grab(QWidget &widget)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
    return widget.grab();
#else
    return QPixmap::grabWidget(&widget);
#endif
}

// The notches the wheel turned, away from the user positive.
inline double wheelNotches(const QWheelEvent &event)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
    return event.angleDelta().y() / 120.0;
#else
    return event.orientation() == Qt::Vertical ? event.delta() / 120.0 : 0.0;
#endif
}

} // namespace qtcompat

#endif
