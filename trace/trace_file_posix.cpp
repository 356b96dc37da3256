// SPDX-License-Identifier: MIT
#include "trace_file_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trace {

using namespace tracefile;

namespace {

const unsigned char kZeros[kAlignment] = {};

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
        for (size_t left = static_cast<size_t>(done); left > 0;) {
            const size_t taken = left < pieces->iov_len ? left : pieces->iov_len;
            pieces->iov_base = static_cast<char *>(pieces->iov_base) + taken;
            pieces->iov_len -= taken;
            left -= taken;
            if (pieces->iov_len == 0) {
                ++pieces;
                --count;
            }
        }
        while (count > 0 && pieces->iov_len == 0) {
            ++pieces;
            --count;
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
    fd_ = fd;
    ringBytes_ = ringBytes;
    return os::Outcome::kDone;
}

unsigned char *TraceFile::header() { return header_; }

bool TraceFile::write(uint64_t position, const RecordBytes &record, std::string *error)
{
    // A file cut short grows back with the writes that follow, to its
    // whole size with the write that reaches the ring's end: checked first.
    if ((position - record.beforeBytes) % ringBytes_ + record.beforeBytes + record.padded >=
            ringBytes_ &&
        !whole(error))
        return false;
    const iovec pieces[] = {{const_cast<unsigned char *>(record.before), record.beforeBytes},
                            {const_cast<unsigned char *>(record.fixed), record.fixedBytes},
                            {const_cast<unsigned char *>(record.tail), record.tailBytes},
                            {const_cast<unsigned char *>(kZeros),
                             record.padded - record.fixedBytes - record.tailBytes}};
    if (writeRing(fd_, ringBytes_, position - record.beforeBytes, pieces, 4))
        return true;
    *error = std::string("cannot write the trace file: ") + std::strerror(errno);
    return false;
}

bool TraceFile::update(uint64_t position, const unsigned char *bytes, uint32_t count,
                       std::string *error)
{
    const iovec piece = {const_cast<unsigned char *>(bytes), count};
    if (writeRing(fd_, ringBytes_, position, &piece, 1))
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
    if (!whole(error))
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
