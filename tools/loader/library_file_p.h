// SPDX-License-Identifier: MIT
// What a file given as the library is, told from its first bytes, when it
// is not one that this host can load: another platform's library, one of
// another word size or processor, a program, an empty file, a text file;
// or the DLL it needs that is missing. The messages name the running
// program (talven-host, talven-trace).
#ifndef TALVEN_LOADER_LIBRARY_FILE_P_H
#define TALVEN_LOADER_LIBRARY_FILE_P_H

#include <string>

namespace loader {

// "PATH is ..." with the build to use instead; empty when the file may
// well be a library of this host's kind, whose loader then says why not.
std::string notThisHostsLibrary(const std::string &path);

// "PATH needs X.dll, which ..." for a Windows DLL that does not load for
// want of a DLL it imports, or of one that those beside it import; empty
// otherwise, and on Linux, whose loader names a missing library itself.
std::string missingDependency(const std::string &path);

} // namespace loader

#endif
