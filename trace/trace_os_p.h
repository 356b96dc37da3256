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

// The traced call running on this thread.
void *currentCall();
void setCurrentCall(void *call);

bool isAbsolute(const std::string &path);
std::string folderOf(const std::string &path);
std::string joinPath(const std::string &folder, const std::string &name);

enum class Outcome { kDone, kMissing, kExists, kFailed };

// A whole file of at most maxBytes; kMissing if there is none.
Outcome readSmallFile(const std::string &path, std::size_t maxBytes, std::string *contents,
                      std::string *error);
// A file that did not exist before, holding `text`.
Outcome writeNewFile(const std::string &path, const std::string &text, std::string *error);

// A file that did not exist before, of `bytes` bytes with its room on disk
// reserved, mapped shared for writing.
struct Mapping {
    unsigned char *bytes = nullptr;
    uint64_t size = 0;
    void *handle = nullptr; // the Windows mapping object
};
Outcome createMapped(const std::string &path, uint64_t bytes, Mapping *mapping, std::string *error);
void unmap(Mapping *mapping);

} // namespace os
} // namespace trace

#endif
