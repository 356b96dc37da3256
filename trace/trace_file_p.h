// SPDX-License-Identifier: MIT
// The trace file while a trace is written into it, by each platform in the
// way that nothing done to the file from outside can end the host:
//
// Linux (trace_file_posix.cpp): written with pwritev, never mapped. Under a
// shared mapping, a file that another program cuts short (truncate,
// logrotate's copytruncate, `: > file`) ends the process with SIGBUS at the
// next store to a page past its new end, and only a signal handler, which a
// library has no business installing in its host, could stop that. Written
// bytes are in the page cache at once, so what a host killed with SIGKILL
// wrote stays. The header is kept in memory and written out by flush(),
// which first checks that the file is still whole and still has a name.
//
// Windows (trace_file_windows.cpp): mapped, the header and a few windows
// of the ring at a time (mapped_windows_p.h), so that a 32-bit process
// maps the largest ring too. Windows refuses to shorten a file while a view
// of it is mapped, and the header's view stays mapped throughout; the
// header's counters live in the file itself.
//
// Every member but create() and close() may be called on several threads
// at once. Internal.
#ifndef TALVEN_TRACE_TRACE_FILE_H
#define TALVEN_TRACE_TRACE_FILE_H

#include "trace_os_p.h"

#include <stdint.h>

#include <atomic>
#include <string>

#ifdef _WIN32
#    include "mapped_windows_p.h"
#else
#    include "trace/trace_format.h"
#endif

namespace trace {

// A record as the writer hands it over: its fixed part (stamp and check
// filled in), its tail, then zeros up to `padded`; and bytes that go just
// before it, the end of the record before.
struct RecordBytes {
    const unsigned char *fixed;
    uint32_t fixedBytes;
    const unsigned char *tail;
    uint32_t tailBytes;
    uint32_t padded;
    const unsigned char *before;
    uint32_t beforeBytes;
};

class TraceFile {
public:
    TraceFile() = default;
    TraceFile(const TraceFile &) = delete;
    TraceFile &operator=(const TraceFile &) = delete;

    // A file that did not exist before, of the header and `ringBytes` of
    // ring, its room on disk reserved.
    os::Outcome create(const std::string &path, uint64_t ringBytes, std::string *error);
    // The header's kHeaderBytes, where the writer keeps its counters.
    unsigned char *header();

    // A record at a position of the ring (wrapping at its end), its stamp
    // landing last where stores can be ordered; false, with the reason,
    // where the file cannot take it.
    bool write(uint64_t position, const RecordBytes &record, std::string *error);
    // Bytes of a record already written (an idle run's live fields).
    bool update(uint64_t position, const unsigned char *bytes, uint32_t count, std::string *error);

    // Whether the header must be written out to reach the file.
    static bool headerInMemory();
    // Brings the file's header up to date from `bytes` (a copy of the
    // header); false, with the reason, if the file has been cut, emptied
    // or deleted meanwhile.
    bool flush(const unsigned char *bytes, std::string *error);

    // No more writes reach the file: for a file another program cut or
    // deleted, whose room the host should not go on holding.
    void release();
    // At unload: every call has returned.
    void close();

private:
#ifdef _WIN32
    class Views : public MappedWindows::Viewer {
    public:
        void *object = nullptr; // the mapping object
        std::string path;
        unsigned char *map(uint64_t offset, uint32_t bytes, std::string *error) override;
        void unmap(unsigned char *view, uint32_t bytes) override;
        void yield() override { os::yieldThread(); }
    };
    Views views_;
    MappedWindows windows_{views_};
    unsigned char *header_ = nullptr; // a view of its own
    uint64_t ringBytes_ = 0;
#else
    // False, with the reason, once the file is no longer the trace.
    bool whole(std::string *error);

    int fd_ = -1;
    uint64_t ringBytes_ = 0;
    std::atomic<bool> headerWritten_{false};
    unsigned char header_[tracefile::kHeaderBytes] = {};
#endif
};

} // namespace trace

#endif
