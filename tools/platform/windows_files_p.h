// SPDX-License-Identifier: MIT
// What the Windows sources of the component share: the parts of a path,
// the text of a system error, a file's identity, and the files that
// replace others (replacement_windows.cpp) as the checks before a run see
// them.
#ifndef TALVEN_PLATFORM_WINDOWS_FILES_P_H
#define TALVEN_PLATFORM_WINDOWS_FILES_P_H

#include <windows.h>

#include <string>

namespace platform {

std::string reason(DWORD error);
std::string lastReason();
// Windows takes either slash; its own calls want backslashes.
std::string nativeSeparators(std::string path);
std::string folderOf(const std::string &path);
std::string baseNameOf(const std::string &path);

struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity &other) const
    {
        return volume == other.volume && high == other.high && low == other.low;
    }
};

bool identityOf(HANDLE handle, FileIdentity *identity);

// Shared for everything: only to look at, or to write without keeping
// others from the file.
HANDLE openExisting(const std::string &native, DWORD access, DWORD flags = 0);

// Removes what runs that were killed while replacing `path` left: see
// replacement.h.
void removeLeftovers(const std::string &path);
// Whether a file that replaces `path` can be made in its folder.
bool canCreateBeside(const std::string &path, std::string *error);

} // namespace platform

#endif
