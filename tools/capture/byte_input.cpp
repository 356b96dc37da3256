// SPDX-License-Identifier: MIT
#include "capture/byte_input_p.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace capture {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
// zlib's window bits, plus 16: a gzip header and trailer around the data.
constexpr int kGzipWindowBits = 15 + 16;

} // namespace

struct ByteInput::Impl {
    std::FILE *file = nullptr;
    std::vector<unsigned char> in = std::vector<unsigned char>(kChunk);
    std::size_t inAt = 0, inEnd = 0; // the bytes of `in` not yet used
    bool fileDone = false;           // its end, or an error
    bool gzip = false;
    bool streamEnded = false; // gzip: the last member ended where the file ends
    z_stream zlib{};
    std::string error;

    ~Impl()
    {
        if (gzip)
            inflateEnd(&zlib);
        std::fclose(file);
    }

    // More of the file into `in`; false at its end or an error.
    bool fill()
    {
        if (fileDone)
            return false;
        inAt = 0;
        inEnd = std::fread(in.data(), 1, in.size(), file);
        if (inEnd == 0) {
            fileDone = true;
            if (std::ferror(file))
                error = std::strerror(errno ? errno : EIO);
        }
        return inEnd > 0;
    }

    std::size_t plain(unsigned char *to, std::size_t length)
    {
        std::size_t got = 0;
        while (got < length && (inAt < inEnd || fill())) {
            const std::size_t n = std::min(length - got, inEnd - inAt);
            std::memcpy(to + got, in.data() + inAt, n);
            inAt += n;
            got += n;
        }
        return got;
    }

    std::size_t inflated(unsigned char *to, std::size_t length);
};

// A gzip file may hold several members back to back (gzip's own
// concatenation): each is inflated in turn.
std::size_t ByteInput::Impl::inflated(unsigned char *to, std::size_t length)
{
    zlib.next_out = to;
    zlib.avail_out = static_cast<uInt>(length);
    while (zlib.avail_out > 0 && error.empty()) {
        if (inAt == inEnd && !fill()) {
            if (error.empty() && !streamEnded)
                error = "the gzip stream is cut off";
            break;
        }
        if (streamEnded) {
            if (in[inAt] != kGzipMagic[0])
                break;           // padding after the last member, as gzip itself ignores it
            inflateReset(&zlib); // the next member
            streamEnded = false;
        }
        zlib.next_in = in.data() + inAt;
        zlib.avail_in = static_cast<uInt>(inEnd - inAt);
        const int rc = inflate(&zlib, Z_NO_FLUSH);
        inAt = inEnd - zlib.avail_in;
        if (rc == Z_STREAM_END)
            streamEnded = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            error = std::string("the gzip data is damaged: ") + (zlib.msg ? zlib.msg : "bad data");
    }
    return length - zlib.avail_out;
}

ByteInput::ByteInput(std::FILE *file) : d(new Impl)
{
    d->file = file;
    while (d->inEnd < sizeof kGzipMagic && !d->fileDone) {
        const std::size_t n = std::fread(d->in.data() + d->inEnd, 1, kChunk - d->inEnd, file);
        d->inEnd += n;
        if (n == 0) {
            d->fileDone = true;
            if (std::ferror(file))
                d->error = std::strerror(errno ? errno : EIO);
        }
    }
    d->gzip = d->inEnd >= sizeof kGzipMagic &&
              std::memcmp(d->in.data(), kGzipMagic, sizeof kGzipMagic) == 0;
    if (d->gzip && inflateInit2(&d->zlib, kGzipWindowBits) != Z_OK) {
        d->gzip = false;
        d->error = "zlib cannot start inflating";
        d->inAt = d->inEnd;
        d->fileDone = true;
    }
}

ByteInput::~ByteInput() = default;

std::size_t ByteInput::read(void *to, std::size_t length)
{
    if (length == 0 || !d->error.empty())
        return 0;
    auto *bytes = static_cast<unsigned char *>(to);
    return d->gzip ? d->inflated(bytes, length) : d->plain(bytes, length);
}

bool ByteInput::skip(uint64_t length)
{
    unsigned char scratch[4096];
    while (length > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<uint64_t>(length, sizeof scratch));
        if (read(scratch, piece) != piece)
            return false;
        length -= piece;
    }
    return true;
}

const std::string &ByteInput::error() const { return d->error; }

bool ByteInput::compressed() const { return d->gzip; }

} // namespace capture
