// SPDX-License-Identifier: MIT
#include "trace_file_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trace {

using namespace tracefile;

namespace {

// Zeros to write: a record's padding, and the prefault's pages.
const unsigned char kZeros[64 * 1024] = {};

// The first 16 MiB of the ring (all of the default one) written with zeros
// once, at the start: the page cache then holds their pages, which the
// first pass through a fresh ring would otherwise make in the host's
// calls, at 4 % of the exchange. About 2 ms at the first call.
void prefault(int fd, uint64_t ringBytes)
{
    const uint64_t bytes = ringBytes < (16u << 20) ? ringBytes : (16u << 20);
    iovec pieces[16];
    for (uint64_t done = 0; done < bytes;) {
        int count = 0;
        const uint64_t from = done;
        for (; count < 16 && done < bytes; ++count) {
            const uint64_t piece = std::min<uint64_t>(sizeof kZeros, bytes - done);
            pieces[count] = {const_cast<unsigned char *>(kZeros), static_cast<size_t>(piece)};
            done += piece;
        }
        if (pwritev(fd, pieces, count, static_cast<off_t>(kHeaderBytes + from)) < 0)
            return; // a file that takes no writes stops the trace at its first record
    }
}

std::string failure(const char *what, const std::string &path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// All of `pieces`, at `offset` on; false with errno set where the file
// takes no more.
bool writeAll(int fd, iovec *pieces, int count, off_t offset)
{
    while (count > 0) {
        const ssize_t done = pwritev(fd, pieces, count, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = ENOSPC;
            return false;
        }
        offset += done;
        // Past the pieces written whole, into the one written in part.
        size_t left = static_cast<size_t>(done);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char *>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return true;
}

// `pieces` (at most four) at a position of the ring, in two writes where
// they run past its end.
bool writeRing(int fd, uint64_t ringBytes, uint64_t position, const iovec *pieces, int count)
{
    const uint64_t start = position % ringBytes;
    iovec first[4], second[4];
    int firstCount = 0, secondCount = 0;
    uint64_t room = ringBytes - start;
    for (int i = 0; i < count; ++i) {
        const size_t before = pieces[i].iov_len < room ? pieces[i].iov_len : size_t(room);
        if (before > 0)
            first[firstCount++] = {pieces[i].iov_base, before};
        if (before < pieces[i].iov_len)
            second[secondCount++] = {static_cast<char *>(pieces[i].iov_base) + before,
                                     pieces[i].iov_len - before};
        room -= before;
    }
    return writeAll(fd, first, firstCount, static_cast<off_t>(kHeaderBytes + start)) &&
           writeAll(fd, second, secondCount, static_cast<off_t>(kHeaderBytes));
}

uint64_t *field64(unsigned char *at) { return reinterpret_cast<uint64_t *>(at); }

// `count` bytes into the gathering ring at a position, across its end.
void gather(unsigned char *ring, uint32_t ringBytes, uint64_t position, const unsigned char *bytes,
            uint32_t count)
{
    if (count == 0)
        return; // a record without a tail, whose pointer may be null
    const uint32_t start = static_cast<uint32_t>(position % ringBytes);
    const uint32_t first = count < ringBytes - start ? count : ringBytes - start;
    std::memcpy(ring + start, bytes, first);
    std::memcpy(ring, bytes + first, count - first);
}

// Gathered records go out with the first call at least this long after the
// last write.
const uint64_t kGatherNs = 100 * 1000;

} // namespace

os::Outcome TraceFile::create(const std::string &path, uint64_t ringBytes, std::string *error)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return os::Outcome::kExists;
        *error = failure("cannot create", path);
        return os::Outcome::kFailed;
    }
    // Blocks reserved now, so that a full disk never stops the trace.
    const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(kHeaderBytes + ringBytes));
    if (reserved != 0) {
        errno = reserved;
        *error = failure("cannot reserve room for", path);
        ::close(fd);
        unlink(path.c_str());
        return os::Outcome::kFailed;
    }
    prefault(fd, ringBytes);
    fd_ = fd;
    ringBytes_ = ringBytes;
    return os::Outcome::kDone;
}

unsigned char *TraceFile::header() { return header_; }

bool TraceFile::append(const RecordBytes &record, uint64_t nowNs, bool urgent, uint64_t *position,
                       std::string *error)
{
    Locked locked(lock_);
    const uint64_t at =
        __atomic_fetch_add(field64(header_ + kHeadAt), record.padded, __ATOMIC_RELAXED);
    stampRecord(record, at);
    *position = at;
    const uint32_t padding = record.padded - record.fixedBytes - record.tailBytes;
    if (record.padded > kGatherBytes / 2) {
        // A kept reply of up to 1 MiB: what was gathered, then this one.
        const iovec pieces[] = {{record.fixed, record.fixedBytes},
                                {const_cast<unsigned char *>(record.tail), record.tailBytes},
                                {const_cast<unsigned char *>(kZeros), padding}};
        const bool reachesEnd = at % ringBytes_ + record.padded >= ringBytes_;
        if (!writeGathered(at, error) || (reachesEnd && !whole(error)))
            return false;
        dirtyFrom_ = gatheredFrom_ = at + record.padded;
        if (writeRing(fd_, ringBytes_, at, pieces, 3))
            return true;
        *error = std::string("cannot write the trace file: ") + std::strerror(errno);
        return false;
    }
    if (at + record.padded - dirtyFrom_ > kGatherBytes && !writeGathered(at, error))
        return false;
    gather(gathered_, kGatherBytes, at, record.fixed, record.fixedBytes);
    gather(gathered_, kGatherBytes, at + record.fixedBytes, record.tail, record.tailBytes);
    gather(gathered_, kGatherBytes, at + record.fixedBytes + record.tailBytes, kZeros, padding);
    if (!urgent && nowNs - __atomic_load_n(&writtenNs_, __ATOMIC_RELAXED) < kGatherNs &&
        at + record.padded - dirtyFrom_ < kGatherBytes / 2) {
        __atomic_store_n(&waiting_, 1u, __ATOMIC_RELAXED);
        return true;
    }
    __atomic_store_n(&writtenNs_, nowNs, __ATOMIC_RELAXED);
    return writeGathered(at + record.padded, error);
}

bool TraceFile::writeSoon(uint64_t nowNs, std::string *error)
{
    if (!__atomic_load_n(&waiting_, __ATOMIC_RELAXED) ||
        nowNs - __atomic_load_n(&writtenNs_, __ATOMIC_RELAXED) < kGatherNs)
        return true;
    Locked locked(lock_);
    __atomic_store_n(&writtenNs_, nowNs, __ATOMIC_RELAXED);
    return writeGathered(__atomic_load_n(field64(header_ + kHeadAt), __ATOMIC_RELAXED), error);
}

bool TraceFile::update(uint64_t position, const unsigned char *bytes, uint32_t count, bool urgent,
                       std::string *error)
{
    Locked locked(lock_);
    const uint64_t head = __atomic_load_n(field64(header_ + kHeadAt), __ATOMIC_RELAXED);
    if (position >= gatheredFrom_ && head - position <= kGatherBytes) {
        gather(gathered_, kGatherBytes, position, bytes, count);
        dirtyFrom_ = position < dirtyFrom_ ? position : dirtyFrom_;
        return !urgent || writeGathered(head, error);
    }
    const iovec piece = {const_cast<unsigned char *>(bytes), count};
    if (writeRing(fd_, ringBytes_, position, &piece, 1))
        return true;
    *error = std::string("cannot write the trace file: ") + std::strerror(errno);
    return false;
}

bool TraceFile::writeGathered(uint64_t end, std::string *error)
{
    if (end <= dirtyFrom_)
        return true;
    const uint64_t from = dirtyFrom_;
    const uint32_t bytes = static_cast<uint32_t>(end - from);
    // A file cut short grows back with the writes that follow, to its
    // whole size with the write that reaches the ring's end: checked first.
    if (from % ringBytes_ + bytes >= ringBytes_ && !whole(error))
        return false;
    const uint32_t start = static_cast<uint32_t>(from % kGatherBytes);
    const uint32_t first = bytes < kGatherBytes - start ? bytes : kGatherBytes - start;
    const iovec pieces[] = {{gathered_ + start, first}, {gathered_, bytes - first}};
    dirtyFrom_ = end;
    __atomic_store_n(&waiting_, 0u, __ATOMIC_RELAXED);
    if (writeRing(fd_, ringBytes_, from, pieces, 2))
        return true;
    *error = std::string("cannot write the trace file: ") + std::strerror(errno);
    return false;
}

bool TraceFile::headerInMemory() { return true; }

bool TraceFile::whole(std::string *error)
{
    struct stat info = {};
    if (fstat(fd_, &info) != 0) {
        *error = std::string("cannot check the trace file: ") + std::strerror(errno);
        return false;
    }
    if (info.st_nlink == 0) {
        *error = "the trace file was deleted or replaced by another program";
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) < kHeaderBytes + ringBytes_) {
        *error = "the trace file was cut short by another program: it holds " +
                 std::to_string(info.st_size) + " of its " +
                 std::to_string(kHeaderBytes + ringBytes_) + " bytes";
        return false;
    }
    // Cut short and grown back meanwhile, without the header written before.
    unsigned char magic[sizeof kMagic] = {};
    if (headerWritten_ &&
        (pread(fd_, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
         std::memcmp(magic, kMagic, sizeof magic) != 0)) {
        *error = "the trace file was cut short by another program: its header is gone";
        return false;
    }
    return true;
}

bool TraceFile::flush(const unsigned char *bytes, std::string *error)
{
    // The records first: a header never names a record the file lacks.
    Locked locked(lock_);
    if (!writeGathered(__atomic_load_n(field64(header_ + kHeadAt), __ATOMIC_RELAXED), error) ||
        !whole(error))
        return false;
    const iovec piece = {const_cast<unsigned char *>(bytes), kHeaderBytes};
    iovec pieces[] = {piece};
    if (!writeAll(fd_, pieces, 1, 0)) {
        *error = std::string("cannot write the trace file: ") + std::strerror(errno);
        return false;
    }
    headerWritten_ = true;
    return true;
}

void TraceFile::release()
{
    // The descriptor's number stays taken, so that a write still under
    // way on another thread never lands in a file the host opens later.
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        return;
    dup2(nowhere, fd_);
    ::close(nowhere);
}

void TraceFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace trace
