// SPDX-License-Identifier: MIT
// Which library the tools (talven-host, talven-trace) load when --library
// does not say.
#ifndef TALVEN_DEFAULT_LIBRARY_DEFAULT_LIBRARY_H
#define TALVEN_DEFAULT_LIBRARY_DEFAULT_LIBRARY_H

#include <string>

namespace default_library {

// The library beside the executable, else the one in its install prefix's
// library folder; for the host of the build tree, the library built with
// it. When none exists, the path beside the executable.
std::string defaultLibraryPath(const char *argv0);

} // namespace default_library

#endif
