// SPDX-License-Identifier: MIT
// The one place where the Qt 4.8 and Qt 5 APIs the library uses differ.
#ifndef TALVEN_QT_COMPAT_H
#define TALVEN_QT_COMPAT_H

#include <QtCore/QList>
#include <QtCore/qglobal.h>

#if QT_VERSION >= 0x060000
#    error "Qt 6 is not supported: its QByteArray and QString are no longer one pointer wide"
#endif

// Exchange two positions of a list: QList::swap(int, int) in Qt 4,
// QList::swapItemsAt from Qt 5.13 on.
template <typename T> inline void swapListItems(QList<T> &list, int i, int j)
{
#if QT_VERSION >= 0x050D00
    list.swapItemsAt(i, j);
#else
    list.swap(i, j);
#endif
}

#endif
