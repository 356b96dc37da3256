// SPDX-License-Identifier: MIT
// What a file given as the library is, told from its first bytes, when it
// is not one that this host can load: another platform's library, one of
// another word size or processor, a program, an empty file, a text file.
#ifndef TALVEN_LOADER_LIBRARY_FILE_P_H
#define TALVEN_LOADER_LIBRARY_FILE_P_H

#include <string>

namespace loader {

// "PATH is ..." with the build to use instead; empty when the file may
// well be a library of this host's kind, whose loader then says why not.
std::string notThisHostsLibrary(const std::string &path);

} // namespace loader

#endif
