// SPDX-License-Identifier: MIT
// What the POSIX sources of the component share: the parts of a path, the
// text of an errno, and the files that replace others (replacement_posix.cpp)
// as the checks before a run see them.
#ifndef TALVEN_PLATFORM_POSIX_FILES_P_H
#define TALVEN_PLATFORM_POSIX_FILES_P_H

#include <string>

namespace platform {

std::string reason(int error);
std::string folderOf(const std::string &path);
std::string baseNameOf(const std::string &path);

// Past a file size limit a write then fails, and is reported, instead of
// the signal ending the process with the file cut.
void failWritesPastTheSizeLimit();

// Removes what runs that were killed while replacing `path` left: see
// replacement.h.
void removeLeftovers(const std::string &path);
// Whether a file that replaces `path` can be made in its folder.
bool canCreateBeside(const std::string &path, std::string *error);

} // namespace platform

#endif
