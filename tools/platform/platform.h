// SPDX-License-Identifier: MIT
// What the tools need of the operating system beyond Qt and the C++
// library: where an output file really goes and how to replace it
// (replacement.h), and whether a stream is a terminal. One implementation
// per platform (*_posix.cpp, *_windows.cpp).
#ifndef TALVEN_PLATFORM_PLATFORM_H
#define TALVEN_PLATFORM_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

bool isRegularFile(const std::string &path);
// `path` made absolute with links resolved; `path` itself if it does not
// exist.
std::string resolvedPath(const std::string &path);
// The folder of the running executable (`argv0` if the system cannot tell).
std::string executableFolder(const char *argv0);
// `name` in `folder`, joined by the separator the system writes ('\\' on
// Windows), so that a path printed has one kind.
std::string pathIn(const std::string &folder, const std::string &name);

enum class TargetKind {
    StandardOutput, // "-", or the very file standard output already is
    InPlace,        // a FIFO or a character device: written into, never replaced
    Replace,        // a regular file, or none yet
};

// How an output is written: opened once and written as the run goes (a
// regular file truncated first), or replaced as a whole at the end.
enum class Writing {
    AsItGoes,
    AsAWhole,
};

struct OutputTarget {
    TargetKind kind = TargetKind::Replace;
    std::string path; // for Replace: absolute, with symbolic links resolved
    // The file itself, whichever path leads to it (links; on Windows, case
    // too): two outputs of one identity would overwrite each other. Empty
    // for a character device, which several outputs may share.
    std::string identity;
};

// The identity of the file at `path`, as an OutputTarget's; empty when
// there is none.
std::string fileIdentity(const std::string &path);

// Finds out where `path` leads and whether it can be written as `writing`
// says. False, with the reason in `error`, for a folder, a block device, a
// socket, a missing folder, a read-only file (read-only for root too), a
// file this user may not write or, on Windows, one that another program
// holds open, and, for AsAWhole, a folder in which no file can be created.
// On Linux a symbolic link on the way is followed only where the kernel's
// protected_symlinks rule has open(2) follow it: not in a folder that is
// sticky and everyone may write, unless this user or the folder's owner
// owns the link. For AsAWhole, first removes the temporary files that
// earlier runs replacing the same file left when they were killed
// (replacement.h).
bool checkOutputTarget(const std::string &path, Writing writing, OutputTarget *target,
                       std::string *error);

// `bytes` as the file at `path` (an OutputTarget's), through a
// Replacement: readers see the old file or the new one, never a part. An
// existing file keeps its permissions. A failure leaves no temporary file
// behind.
bool replaceFile(const std::string &path, const std::string &bytes, std::string *error);

// Opens `path` to be written as the run goes: created or truncated,
// unbuffered, so that each write reaches the file at once. A write past
// the file size limit fails instead of ending the process.
std::FILE *openStreamFile(const std::string &path, std::string *error);
// The size of the regular file open as `stream`, and cutting it back to
// `size` bytes after a write failed part way.
bool streamFileSize(std::FILE *stream, std::uint64_t *size);
bool cutStreamFile(std::FILE *stream, std::uint64_t size);

// Standard output from here on takes bytes as they are: on Windows, where
// it is opened as text, each LF would gain a CR. What an output writes on
// "-" is then byte for byte what it writes into a file.
void setStandardOutputBinary();

// A terminal that takes the status line's control sequences.
bool isTerminal(std::FILE *stream);

// Lowers the calling thread's priority below the rest of its process's,
// so that a thread of the process that becomes ready takes the core from
// it at once: the live view's drawing gives way to the polling loop. On
// Linux, where a thread has a nice value of its own, it is 10 steps nicer.
void lowerThreadPriority();

} // namespace platform

#endif
