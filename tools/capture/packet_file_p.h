// SPDX-License-Identifier: MIT
// The packets of a capture file one at a time, read from the layouts that
// the formats document: pcap (microsecond or nanosecond times, either byte
// order) and pcapng (its sections, interfaces and packet blocks, each
// packet with the link type of its interface, so that a file of
// `dumpcap -i lo -i any` or of mergecap is read), the file plain or
// compressed with gzip. libpcap reads neither such a pcapng nor a
// compressed file.
#ifndef TALVEN_CAPTURE_PACKET_FILE_H
#define TALVEN_CAPTURE_PACKET_FILE_H

#include "capture/byte_input_p.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// The largest record read: a damaged length beyond it ends the reading.
constexpr uint32_t kMaxRecordBytes = 16 * 1024 * 1024;

struct FilePacket {
    double time = 0;                // seconds since the epoch
    int linkType = 0;               // as the file gives it (LINKTYPE_ values)
    const uint8_t *bytes = nullptr; // valid until the next packet is read
    std::size_t length = 0;         // in the file
    std::size_t wireLength = 0;     // on the wire
    uint32_t snapLength = 0;        // of its interface; 0 where none is given
};

class PacketFile {
public:
    virtual ~PacketFile() = default;

    // Null, with the reason, when `file` (which it takes over) holds neither format.
    static std::unique_ptr<PacketFile> open(std::FILE *file, std::string *error);

    enum class Step { Packet, End, Damaged };
    // Damaged: `error` says what and where (a record cut off, a damaged
    // length, a read that failed); nothing more is read after it.
    virtual Step next(FilePacket *packet, std::string *error) = 0;

    // pcap: the file's one link type; pcapng: -1, each interface has its own.
    virtual int fileLinkType() const = 0;
    // What the file says wrote it (pcapng's shb_userappl); empty when nothing.
    virtual const std::string &application() const = 0;
};

// The formats, given what open() read of the file's start.
std::unique_ptr<PacketFile> openPcap(std::unique_ptr<ByteInput> input, const uint8_t magic[4],
                                     std::string *error);
std::unique_ptr<PacketFile> openPcapng(std::unique_ptr<ByteInput> input, const uint8_t magic[4],
                                       std::string *error);

// Reads `length` bytes of a record into `buffer` from `at` on, growing it
// as they come, so that a length a damaged file claims costs no more than
// the file holds.
bool readRecord(ByteInput &input, uint32_t length, std::vector<uint8_t> *buffer,
                std::size_t at = 0);

uint16_t load16(const uint8_t *bytes, bool swapped);
uint32_t load32(const uint8_t *bytes, bool swapped);

} // namespace capture

#endif
