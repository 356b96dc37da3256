// SPDX-License-Identifier: MIT
// A capture file's bytes in order: as they are, or inflated by zlib where
// the file is compressed with gzip (.pcap.gz, .pcapng.gz, which Wireshark
// writes and opens), told by the file's first two bytes, not its name.
#ifndef TALVEN_CAPTURE_BYTE_INPUT_H
#define TALVEN_CAPTURE_BYTE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace capture {

class ByteInput {
public:
    explicit ByteInput(std::FILE *file); // takes it over and closes it
    ~ByteInput();
    ByteInput(const ByteInput &) = delete;
    ByteInput &operator=(const ByteInput &) = delete;

    // Up to `length` bytes into `to`: fewer only at the end of the input,
    // or where reading failed (error() says why).
    std::size_t read(void *to, std::size_t length);
    // Passes over `length` bytes; false as read() gives fewer.
    bool skip(uint64_t length);
    // Empty at a clean end; else what stopped the reading: the system's
    // reason, or a gzip stream cut off or damaged.
    const std::string &error() const;
    bool compressed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace capture

#endif
