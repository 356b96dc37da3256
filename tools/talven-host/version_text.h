// SPDX-License-Identifier: MIT
// talven-host --version: the project's version, the Qt it runs with and
// the library it would load.
#ifndef TALVEN_HOST_VERSION_TEXT_H
#define TALVEN_HOST_VERSION_TEXT_H

#include <string>

namespace talven_host {

std::string versionText(const std::string &libraryPath);

} // namespace talven_host

#endif
