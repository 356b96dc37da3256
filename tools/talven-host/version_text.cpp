// SPDX-License-Identifier: MIT
#include "talven-host/version_text.h"

#include "talven_version.h"

#include <QtCore/QtGlobal>

namespace talven_host {

std::string versionText(const std::string &libraryPath)
{
    // The records hold Qt types by value: a Qt at run time other than the
    // library's is the first thing to look at when a host misbehaves.
    return std::string("talven-host ") + TALVEN_VERSION + "\n" + "Qt " + qVersion() +
           " (talven-host built against " QT_VERSION_STR +
           ", the library against " TALVEN_QT_BUILD_VERSION ")\n" + "library: " + libraryPath +
           "\n";
}

} // namespace talven_host
