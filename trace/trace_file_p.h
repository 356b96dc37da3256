// SPDX-License-Identifier: MIT
// The trace file while a trace is written into it, by each platform in the
// way that nothing done to the file from outside can end the host:
//
// Linux (trace_file_posix.cpp): written with pwritev, never mapped. Under a
// shared mapping, a file that another program cuts short (truncate,
// logrotate's copytruncate, `: > file`) ends the process with SIGBUS at the
// next store to a page past its new end, and only a signal handler, which a
// library has no business installing in its host, could stop that. Records
// are gathered in memory and written out by the first call that comes
// 0.1 ms or more after the last write (so at once for a host whose calls
// are further apart: any host polling a real device), or when they fill
// half the gathering ring; written bytes are in the page cache at once, so
// what a host killed with SIGKILL wrote stays, but for the calls of its
// last 0.1 ms where it calls faster. A write per record would cost the
// exchange a tenth more. The header is kept in memory and
// written out by flush(), which first checks that the file is still whole
// and still has a name.
//
// Windows (trace_file_windows.cpp): mapped, the header apart, and a ring
// of more than 64 MiB a few windows at a time (mapped_windows_p.h), so that
// a 32-bit process maps the largest ring too. Windows refuses to shorten a
// file while a view of it is mapped, and the header's view stays mapped
// throughout; the header's counters live in the file itself.
//
// Every member but create() and close() may be called on several threads
// at once. Internal.
#ifndef TALVEN_TRACE_TRACE_FILE_H
#define TALVEN_TRACE_TRACE_FILE_H

#include "trace_os_p.h"

#include <stdint.h>

#include <string>

#include "trace/trace_format.h"

#ifdef _WIN32
#    include "mapped_windows_p.h"
#else
#    include "spin_lock_p.h"
#endif

namespace trace {

// A record as the writer hands it over: its fixed part (size filled in,
// its stamp and check to come), its tail, then zeros up to `padded`.
struct RecordBytes {
    unsigned char *fixed;
    uint32_t fixedBytes;
    const unsigned char *tail;
    uint32_t tailBytes;
    uint32_t padded;
};

// The record's stamp, its position, and then its check.
inline void stampRecord(const RecordBytes &record, uint64_t position)
{
    tracefile::store64(record.fixed + tracefile::kPositionAt, position);
    tracefile::store32(record.fixed + tracefile::kCheckAt,
                       tracefile::recordCheck(record.fixed, record.fixedBytes));
}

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

    // Takes the next `padded` bytes of the ring (the header's write
    // position), stamps the record's fixed part with their position and its
    // check, and writes it there, wrapping at the ring's end, its stamp
    // landing last where stores can be ordered. `nowNs`, the call's start,
    // and `urgent` (a record to be in the file at once) decide when
    // gathered records go out. False, with the reason, where the file
    // cannot take it.
    bool append(const RecordBytes &record, uint64_t nowNs, bool urgent, uint64_t *position,
                std::string *error);
    // Bytes of a record already written (an idle run's live fields); out
    // at once where `urgent`, else with the next records.
    bool update(uint64_t position, const unsigned char *bytes, uint32_t count, bool urgent,
                std::string *error);
    // A call that adds no record (an idle poll): what was gathered goes out
    // where 0.1 ms has passed since the last write.
    bool writeSoon(uint64_t nowNs, std::string *error);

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
    void prefault(uint64_t bytes);

    Views views_;
    MappedWindows windows_{views_};
    unsigned char *header_ = nullptr; // a view of its own
    uint64_t ringBytes_ = 0;
#else
    // A ring of its own holding the newest records by position, of which
    // those from dirtyFrom_ on are not in the file yet.
    static const uint32_t kGatherBytes = 256 * 1024;

    // Under lock_: the gathered records up to `end` out; false, with the
    // reason, where the file does not take them.
    bool writeGathered(uint64_t end, std::string *error);
    // False, with the reason, once the file is no longer the trace.
    bool whole(std::string *error);

    int fd_ = -1;
    uint64_t ringBytes_ = 0;
    SpinLock lock_;
    uint64_t dirtyFrom_ = 0;    // records not in the file yet, to the write position
    uint64_t gatheredFrom_ = 0; // records the gathering ring holds, to the write position
    uint64_t writtenNs_ = 0;    // atomic: read by writeSoon() without the lock
    uint32_t waiting_ = 0;      // atomic: records gathered, not written yet
    bool headerWritten_ = false;
    // Its counters take atomic 8-byte steps: aligned as the file's page is.
    alignas(8) unsigned char header_[tracefile::kHeaderBytes] = {};
    unsigned char gathered_[kGatherBytes] = {};
#endif
};

} // namespace trace

#endif
