// SPDX-License-Identifier: MIT
// What the trace writer needs of the operating system, one file per platform
// (trace_os_posix.cpp, trace_os_windows.cpp). Paths are UTF-8 here and
// wide at the Windows calls. Internal.
#ifndef TALVEN_TRACE_TRACE_OS_H
#define TALVEN_TRACE_TRACE_OS_H

#include <stdint.h>

#include <string>

namespace trace {
namespace os {

// Found once at load, made absolute then, without opening a file; empty if
// the library could not find itself.
const std::string &libraryPath();
uint64_t loadMonotonicNs();
uint64_t loadWallMicros();
uint32_t loadThread();

uint64_t monotonicNs();
uint64_t wallMicros(); // since 1970, UTC
uint32_t threadId();
uint32_t processId();
uint16_t platform(); // tracefile::kPlatform*
void yieldThread();

// The traced call running on this thread.
void *currentCall();
void setCurrentCall(void *call);

bool isAbsolute(const std::string &path);
std::string folderOf(const std::string &path);
std::string joinPath(const std::string &folder, const std::string &name);
// The platform's line end in the text files the library writes.
const char *lineEnd();
// "what path: " and the system's reason for the call that just failed.
std::string failure(const char *what, const std::string &path);
#ifdef _WIN32
std::wstring wide(const std::string &text);
#endif

// The folder of the user's own for traces when the library's folder
// cannot be written: %LOCALAPPDATA%\TALVEN_TCP\traces on Windows,
// $XDG_STATE_HOME/talven-tcp (by default ~/.local/state/talven-tcp) on
// Linux. Empty if the environment names none.
std::string userTraceFolder();

enum class Outcome { kDone, kMissing, kExists, kFailed };

// A whole file of at most maxBytes; kMissing if there is none.
Outcome readSmallFile(const std::string &path, std::size_t maxBytes, std::string *contents,
                      std::string *error);
// `path` and the folders above it that are missing, made for the user alone.
Outcome makeFolders(const std::string &path, std::string *error);

// A text file created new, held open to add lines to it later; closed at
// unload. One that cannot take its first text is removed again.
class TextFile {
public:
    Outcome create(const std::string &path, const std::string &text, std::string *error);
    bool append(const std::string &text);
    void close();

private:
    intptr_t handle_ = -1;
};

// Where Windows developers look for a program's messages (a debugger,
// DebugView); nothing on Linux.
void debugMessage(const std::string &text);

} // namespace os
} // namespace trace

#endif
