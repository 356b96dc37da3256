// SPDX-License-Identifier: MIT
#include "trace_file_p.h"
#include "trace/trace_format.h"

#include <windows.h>

#include <cstring>

namespace trace {

using namespace tracefile;

namespace {

// Up to this the file is mapped whole, as any 32-bit process has room for
// it; beyond, in windows. A view mapped anew takes a page fault at the
// first write to each of its pages, which a whole mapping takes once.
const uint64_t kWholeBytes = (64u << 20) + kHeaderBytes;
const uint64_t kPrefaultBytes = (16u << 20) + kHeaderBytes;

// 4 bytes on 32-bit x86, where a 64-bit atomic store is a locked exchange
// several times the cost of two plain ones; either size divides a record's
// 8-byte alignment.
using Word = uintptr_t;

void storeWord(unsigned char *at, const unsigned char *bytes, int order)
{
    Word value;
    std::memcpy(&value, bytes, sizeof value);
    __atomic_store_n(reinterpret_cast<Word *>(at), value, order);
}

// Record offsets [from, to) at `out`, in word stores, leaving out the
// stamp's words. The stores are atomic: a writer a whole lap ahead may
// write the same bytes at the same time, which leaves both records failing
// their checks, never a data race. The words wholly in the tail, the bulk
// of a reply, go in a tight loop.
void storeWords(unsigned char *out, uint32_t from, uint32_t to, const RecordBytes &record)
{
    const uint32_t word = sizeof(Word);
    const uint32_t end = record.fixedBytes + record.tailBytes;
    const uint32_t firstWhole = (record.fixedBytes + word - 1) / word * word;
    const uint32_t pastWhole = end / word * word > firstWhole ? end / word * word : firstWhole;
    for (uint32_t offset = from; offset < to; offset += word) {
        if (offset >= firstWhole && offset < pastWhole) {
            const uint32_t stop = pastWhole < to ? pastWhole : to;
            const unsigned char *source = record.tail + (offset - record.fixedBytes);
            for (; offset < stop; offset += word, source += word)
                storeWord(out + (offset - from), source, __ATOMIC_RELAXED);
            offset -= word;
            continue;
        }
        if (offset >= kPositionAt && offset < kPositionAt + 8)
            continue;
        unsigned char bytes[sizeof(Word)] = {};
        for (uint32_t byte = offset; byte < offset + word && byte < end; ++byte)
            bytes[byte - offset] = byte < record.fixedBytes ? record.fixed[byte]
                                                            : record.tail[byte - record.fixedBytes];
        storeWord(out + (offset - from), bytes, __ATOMIC_RELAXED);
    }
}

// Until the stamp lands the record is not there; any part of it that
// matches already follows the whole record.
void storeStamp(unsigned char *at, const unsigned char *fixed)
{
    for (uint32_t i = 0; i < 8; i += sizeof(Word))
        storeWord(at + i, fixed + kPositionAt + i, __ATOMIC_RELEASE);
}

} // namespace

unsigned char *TraceFile::Views::map(uint64_t offset, uint32_t bytes, std::string *error)
{
    void *view = MapViewOfFile(static_cast<HANDLE>(object), FILE_MAP_WRITE, DWORD(offset >> 32),
                               DWORD(offset & 0xFFFFFFFFu), bytes);
    if (!view)
        *error = os::failure("cannot map a window of", path);
    return static_cast<unsigned char *>(view);
}

void TraceFile::Views::unmap(unsigned char *view, uint32_t) { UnmapViewOfFile(view); }

os::Outcome TraceFile::create(const std::string &path, uint64_t ringBytes, std::string *error)
{
    HANDLE file = CreateFileW(os::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS)
            return os::Outcome::kExists;
        *error = os::failure("cannot create", path);
        return os::Outcome::kFailed;
    }
    // The mapping object sizes the file, and so takes its room on disk.
    const uint64_t bytes = kHeaderBytes + ringBytes;
    HANDLE object = CreateFileMappingW(file, nullptr, PAGE_READWRITE, DWORD(bytes >> 32),
                                       DWORD(bytes & 0xFFFFFFFFu), nullptr);
    void *header = nullptr;
    if (!object)
        *error = os::failure("cannot map", path);
    else if (!(header = MapViewOfFile(object, FILE_MAP_WRITE, 0, 0, kHeaderBytes)))
        *error = os::failure("cannot map", path);
    CloseHandle(file); // the mapping keeps the file
    if (!header) {
        if (object)
            CloseHandle(object);
        DeleteFileW(os::wide(path).c_str());
        return os::Outcome::kFailed;
    }
    views_.object = object;
    views_.path = path;
    windows_.open(bytes, bytes <= kWholeBytes ? static_cast<uint32_t>(bytes)
                                              : MappedWindows::kWindowBytes);
    if (bytes <= kWholeBytes)
        prefault(bytes < kPrefaultBytes ? bytes : kPrefaultBytes);
    header_ = static_cast<unsigned char *>(header);
    ringBytes_ = ringBytes;
    return os::Outcome::kDone;
}

// Each page of the first 16 MiB of a ring mapped whole (the default ring)
// written once now, before any call is recorded: its first write is a page
// fault, which the first pass through the ring would otherwise take in the
// host's calls, one every 1.6 exchanges. Under Wine 8 ms at the first call.
void TraceFile::prefault(uint64_t bytes)
{
    std::string error;
    windows_.with(
        0, static_cast<uint32_t>(bytes),
        [bytes](unsigned char *view) {
            for (uint64_t page = kHeaderBytes; page < bytes; page += 4096)
                __atomic_store_n(view + page, 0, __ATOMIC_RELAXED);
        },
        &error);
}

unsigned char *TraceFile::header() { return header_; }

bool TraceFile::append(const RecordBytes &record, uint64_t, bool, uint64_t *at, std::string *error)
{
    // One atomic step: calls running at once never wait for each other.
    const uint64_t position = __atomic_fetch_add(reinterpret_cast<uint64_t *>(header_ + kHeadAt),
                                                 record.padded, __ATOMIC_RELAXED);
    stampRecord(record, position);
    *at = position;
    // 32-bit arithmetic within the record: a record is far below 4 GiB.
    const uint64_t start = position % ringBytes_;
    const uint32_t before = static_cast<uint32_t>(
        ringBytes_ - start < record.padded ? ringBytes_ - start : record.padded);
    if (before == record.padded)
        return windows_.with(
            kHeaderBytes + start, before,
            [&](unsigned char *at) {
                storeWords(at, 0, before, record);
                storeStamp(at + kPositionAt, record.fixed);
            },
            error);
    const uint64_t stampAt =
        start + kPositionAt < ringBytes_ ? start + kPositionAt : start + kPositionAt - ringBytes_;
    return windows_.with(
               kHeaderBytes + start, before,
               [&](unsigned char *at) { storeWords(at, 0, before, record); }, error) &&
           windows_.with(
               kHeaderBytes, record.padded - before,
               [&](unsigned char *at) { storeWords(at, before, record.padded, record); }, error) &&
           windows_.with(
               kHeaderBytes + stampAt, 8, [&](unsigned char *at) { storeStamp(at, record.fixed); },
               error);
}

bool TraceFile::update(uint64_t position, const unsigned char *bytes, uint32_t count, bool,
                       std::string *error)
{
    for (uint32_t done = 0; done < count; done += sizeof(Word)) {
        const uint64_t at = (position + done) % ringBytes_;
        if (!windows_.with(
                kHeaderBytes + at, sizeof(Word),
                [&](unsigned char *to) { storeWord(to, bytes + done, __ATOMIC_RELAXED); }, error))
            return false;
    }
    return true;
}

bool TraceFile::writeSoon(uint64_t, std::string *) { return true; }

bool TraceFile::headerInMemory() { return false; }

bool TraceFile::flush(const unsigned char *, std::string *) { return true; }

void TraceFile::release() {}

void TraceFile::close()
{
    windows_.close();
    if (header_)
        UnmapViewOfFile(header_);
    if (views_.object)
        CloseHandle(static_cast<HANDLE>(views_.object));
    header_ = nullptr;
    views_.object = nullptr;
}

} // namespace trace
