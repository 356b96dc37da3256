// SPDX-License-Identifier: MIT
// pcapng: a sequence of blocks, each its type, its length, its body and its
// length again. A section header (which fixes the byte order) begins each
// section; interface descriptions give the link type, snap length and time
// resolution of the packets that name them; enhanced, simple and obsolete
// packet blocks carry the packets. Every other block is passed over.
#include "capture/packet_file_p.h"
#include "capture/pcapng_p.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace capture {

namespace {

// Walks the blocks of a pcapng file and returns at each one that carries a packet. A section
// header sets the byte order and empties the list of interfaces, interface descriptions fill it,
// and a packet finds its link type, snap length and time unit there by number. The first section
// is read while opening, since no other number can be loaded before the byte order is known.
// Blocks that are read share one body buffer, which packets point into until the next step.
// Lengths are checked before anything is taken from a body, and a failure gives the block's
// number, counted from 1.
constexpr uint32_t kBlockFrame = 12;   // type, length, the length again
constexpr uint32_t kSectionFixed = 16; // byte-order magic, version, section length
constexpr uint32_t kInterfaceFixed = 8;
constexpr uint32_t kEnhancedFixed = 20;
constexpr uint32_t kSimpleFixed = 4;

// What packets need of their interface. The defaults hold where the description has no option for
// them: times in microseconds, with nothing added.
struct Interface {
    int linkType = 0;
    uint32_t snapLength = 0;
    uint64_t ticks = 1000000; // per second; 0: a resolution beyond 64 bits
    int64_t offset = 0;       // seconds added to each time
};

// 10^-n or, with the top bit, 2^-n seconds; 0 where it does not fit 64 bits.
uint64_t ticksOf(uint8_t resolution)
{
    // The lower seven bits are the exponent: 6 gives 1000000 ticks a second, 0x8A gives 2^10 =
    // 1024.
    const unsigned n = resolution & 0x7Fu;
    if (resolution & 0x80u)
        return n < 64 ? uint64_t(1) << n : 0;
    uint64_t ticks = 1;
    for (unsigned i = 0; i < n; ++i) {
        // Tested before multiplying, as an overflow would wrap unnoticed. 10^19 still fits, so n =
        // 19 is the largest decimal exponent with a result; 20 gives 0.
        if (ticks > UINT64_MAX / 10)
            return 0;
        ticks *= 10;
    }
    return ticks;
}

class PcapngFile final : public PacketFile {
public:
    explicit PcapngFile(std::unique_ptr<ByteInput> input) : input(std::move(input)) {}

    // A section header, after its type.
    bool section(std::string *error);

    Step next(FilePacket *packet, std::string *error) override;
    int fileLinkType() const override { return -1; }
    const std::string &application() const override { return userApplication; }

private:
    bool interface(uint32_t length, std::string *error);
    Step packetOf(uint32_t type, uint32_t length, FilePacket *packet, std::string *error);
    // Calls `take(code, value, length)` for each option from `at` to `end`.
    template <typename Take> void options(std::size_t at, std::size_t end, Take take) const;
    // A number of the body in the section's byte order. Nothing is checked here: the caller makes
    // sure that four bytes from `at` belong to the block.
    uint32_t word(std::size_t at) const { return load32(body.data() + at, swapped); }
    std::string where() const { return fmt::format("block {}", blocks); }
    std::string cutOff() const
    {
        return where() + ": " + (input->error().empty() ? "the file ends" : input->error()) +
               " inside it";
    }

    std::unique_ptr<ByteInput> input;
    bool swapped = false;
    // A packet's interface number is an index here, so the order of the descriptions has to be
    // kept.
    std::vector<Interface> interfaces; // of the section being read
    // May be larger than the current block, as readRecord() does not shrink it. Limits therefore
    // come from the block's length, not from body.size().
    std::vector<uint8_t> body;         // of the block being read, its last length included
    std::string userApplication;       // of the first section
    bool firstSection = true;
    std::size_t blocks = 0, packets = 0;
};

template <typename Take> void PcapngFile::options(std::size_t at, std::size_t end, Take take) const
{
    while (at + 4 <= end) {
        const uint16_t code = load16(body.data() + at, swapped);
        const uint16_t length = load16(body.data() + at + 2, swapped);
        at += 4;
        // An option that claims more than is left ends the list quietly; those already taken stay
        // in force.
        if (code == pcapng::kEndOfOptions || length > end - at)
            return;
        take(code, body.data() + at, length);
        // Values are padded to four bytes, which their length does not count: 5 moves on by 8, 8
        // by 8. The step may pass `end`, and the loop's condition then stops it.
        at += (length + 3u) & ~3u;
    }
}

// Expects the block's type to be consumed already, by open() for the first section and by next()
// for later ones. Takes the length and the byte-order magic together, because the length cannot be
// understood before the magic.
bool PcapngFile::section(std::string *error)
{
    ++blocks;
    uint8_t head[8];
    if (input->read(head, sizeof head) != sizeof head) {
        *error = cutOff();
        return false;
    }
    // Loaded unswapped on purpose: whether it matches as it is or reversed tells the section's
    // byte order, which may differ from that of the section before.
    const uint32_t magic = load32(head + 4, false);
    if (magic != pcapng::kByteOrderMagic && magic != __builtin_bswap32(pcapng::kByteOrderMagic)) {
        *error = where() + ": a section header without the byte-order magic";
        return false;
    }
    swapped = magic != pcapng::kByteOrderMagic;
    const uint32_t length = load32(head, swapped);
    // The minimum is 12 + 16 = 28 bytes, which also keeps the subtractions below from wrapping.
    if (length < kBlockFrame + kSectionFixed || length % 4 != 0 || length > kMaxRecordBytes) {
        *error =
            fmt::format("{}: a section header of {} bytes (a damaged length)", where(), length);
        return false;
    }
    // The magic was read with the head but belongs to the body, so it goes first and the rest
    // follows from 4 on. Of the block's length, 8 bytes of type and length and these 4 are already
    // read, which leaves length - 12, the repeated length included.
    body.assign(head + 4, head + 8);
    if (!readRecord(*input, length - kBlockFrame, &body, 4)) {
        *error = cutOff();
        return false;
    }
    if (load16(body.data() + 4, swapped) != 1) {
        *error = fmt::format("{}: pcapng version {} is not read (1 is)", where(),
                             load16(body.data() + 4, swapped));
        return false;
    }
    // Interface numbers start again at 0 in each section.
    interfaces.clear();
    if (firstSection)
        options(kSectionFixed, length - kBlockFrame,
                [&](uint16_t code, const uint8_t *value, uint16_t size) {
                    // The value has no terminator that could be relied on, so its length comes
                    // from the option.
                    if (code == pcapng::kUserApplication)
                        userApplication.assign(reinterpret_cast<const char *>(value), size);
                });
    firstSection = false;
    return true;
}

bool PcapngFile::interface(uint32_t length, std::string *error)
{
    // Ensures the 8 fixed bytes: link type at 0, two bytes not used here, snap length at 4.
    // Options begin after them.
    if (length < kBlockFrame + kInterfaceFixed) {
        *error = where() + ": an interface description too short to be one";
        return false;
    }
    Interface described;
    described.linkType = load16(body.data(), swapped);
    described.snapLength = word(4);
    options(kInterfaceFixed, length - kBlockFrame,
            [&](uint16_t code, const uint8_t *value, uint16_t size) {
                if (code == pcapng::kTimeResolution && size >= 1)
                    described.ticks = ticksOf(value[0]);
                else if (code == pcapng::kTimeOffset && size >= 8) {
                    // Copied out because the value need not be aligned for a 64-bit load.
                    uint64_t offset = 0;
                    std::memcpy(&offset, value, sizeof offset);
                    described.offset =
                        static_cast<int64_t>(swapped ? __builtin_bswap64(offset) : offset);
                }
            });
    // Added even when its ticks are 0, so that later interfaces keep their numbers; packetOf()
    // refuses it once a packet names it.
    interfaces.push_back(described);
    return true;
}

// Fills `packet` from the block in `body`. Enhanced and obsolete blocks have the time at 4 and 8,
// the captured length at 12 and the wire length at 16; a simple block has just the wire length
// before its bytes.
PacketFile::Step PcapngFile::packetOf(uint32_t type, uint32_t length, FilePacket *packet,
                                      std::string *error)
{
    const uint32_t bodyLength = length - kBlockFrame;
    const std::size_t number = ++packets;
    const bool simple = type == pcapng::kSimplePacket;
    const uint32_t fixed = simple ? kSimpleFixed : kEnhancedFixed;
    if (bodyLength < fixed) {
        *error = fmt::format("{}: packet {} in a block too short to hold it", where(), number);
        return Step::Damaged;
    }
    // A simple block names no interface and belongs to the section's first. An obsolete one has a
    // 16-bit number, and the two bytes after it must not be taken as part of it.
    const uint32_t id = simple                            ? 0
                        : type == pcapng::kObsoletePacket ? load16(body.data(), swapped)
                                                          : word(0);
    if (id >= interfaces.size() || interfaces[id].ticks == 0) {
        *error = fmt::format("{}: packet {} names interface {}, which the section does not "
                             "describe (or gives a time resolution beyond 64 bits)",
                             where(), number, id);
        return Step::Damaged;
    }
    const Interface &on = interfaces[id];
    const uint32_t wireLength = simple ? word(0) : word(16);
    // A simple block does not give its captured length, so it is the least of the wire length, the
    // room in the block and the snap length. With 1500 on the wire and a snap length of 97, the
    // block has room for 100 with padding, and the snap length brings that to 97.
    uint32_t captured = simple ? std::min(wireLength, bodyLength - fixed) : word(12);
    if (simple && on.snapLength > 0)
        captured = std::min(captured, on.snapLength);
    // Keeps the packet inside its block, since the buffer may hold bytes of an earlier, longer
    // block after it.
    if (captured > bodyLength - fixed) {
        *error = fmt::format("{}: packet {} claims {} bytes in a block of {}", where(), number,
                             captured, length);
        return Step::Damaged;
    }
    // Whole seconds apart from their fraction, which a double of all the
    // units would round at nanoseconds.
    const uint64_t units = simple ? 0 : uint64_t(word(4)) << 32 | word(8);
    // At 1000000 ticks, 5250000 units are 5 whole seconds and 250000 left over, so 5.25 with no
    // offset. Simple blocks carry no time and get the interface's offset alone. Ticks are not 0
    // here, as that was refused above.
    const uint64_t seconds = units / on.ticks;
    packet->time = static_cast<double>(on.offset) + static_cast<double>(seconds) +
                   static_cast<double>(units % on.ticks) / static_cast<double>(on.ticks);
    packet->linkType = on.linkType;
    packet->wireLength = wireLength;
    packet->bytes = body.data() + fixed;
    packet->length = captured;
    packet->snapLength = on.snapLength;
    return Step::Packet;
}

PacketFile::Step PcapngFile::next(FilePacket *packet, std::string *error)
{
    for (;;) {
        uint8_t head[8];
        // Just the type, because section() reads the length of a section header itself.
        const std::size_t got = input->read(head, 4);
        if (got == 0 && input->error().empty())
            return Step::End;
        if (got < 4) {
            ++blocks;
            *error = cutOff();
            return Step::Damaged;
        }
        // Uses the byte order of the section so far, which may not be that of a new one; the
        // section type reads the same both ways and is recognized regardless.
        const uint32_t type = load32(head, swapped);
        if (type == pcapng::kSectionHeader) {
            if (!section(error))
                return Step::Damaged;
            continue;
        }
        ++blocks;
        if (input->read(head + 4, 4) != 4) {
            *error = cutOff();
            return Step::Damaged;
        }
        const uint32_t length = load32(head + 4, swapped);
        if (length < kBlockFrame || length % 4 != 0 || length > kMaxRecordBytes) {
            *error = fmt::format("{}: a block of {} bytes (a damaged length)", where(), length);
            return Step::Damaged;
        }
        const bool read = type == pcapng::kInterfaceDescription ||
                          type == pcapng::kEnhancedPacket || type == pcapng::kSimplePacket ||
                          type == pcapng::kObsoletePacket;
        if (!read) {
            // After type and length, length - 8 bytes remain, the repeated length among them.
            // Skipping fewer would take that length for the next block's type.
            if (!input->skip(length - 8)) {
                *error = cutOff();
                return Step::Damaged;
            }
            continue;
        }
        if (!readRecord(*input, length - 8, &body)) {
            *error = cutOff();
            return Step::Damaged;
        }
        // A packet ends the call; a description is stored and the loop goes on to the next block.
        if (type != pcapng::kInterfaceDescription)
            return packetOf(type, length, packet, error);
        if (!interface(length, error))
            return Step::Damaged;
    }
}

} // namespace

std::unique_ptr<PacketFile> openPcapng(std::unique_ptr<ByteInput> input, const uint8_t *,
                                       std::string *error)
{
    std::unique_ptr<PcapngFile> file(new PcapngFile(std::move(input)));
    // The magic argument is not needed, as open() has matched it as the section type. The input
    // then stands right after it, where section() begins.
    if (!file->section(error)) {
        *error = "not a capture: a pcapng file whose first " + *error;
        return nullptr;
    }
    return file;
}

} // namespace capture
