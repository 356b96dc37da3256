// SPDX-License-Identifier: MIT
#include "trace_reader.h"

#include "talven_tcp.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tracefile {

namespace {

constexpr uint32_t kWindowBytes = 64 * 1024;
constexpr uint32_t kMaxFixedBytes = kLoadSlotBytes;
constexpr uint64_t kMaxHead = uint64_t(1) << 62;

// Each entry point's kind, by the name the public header's one list gives
// it: a name without a kind of the format does not compile, and the
// format's numbers, which stored traces rely on, follow the list's order.
struct KindName {
    uint16_t kind;
    const char *name;
};
#define TALVEN_KIND_NAME(name) {k##name, #name},
constexpr KindName kEntryPointKinds[] = {TALVEN_ENTRY_POINTS(TALVEN_KIND_NAME)};
#undef TALVEN_KIND_NAME

constexpr bool numberedInListOrder()
{
    for (std::size_t i = 0; i < std::size(kEntryPointKinds); ++i)
        if (kEntryPointKinds[i].kind != i + 1)
            return false;
    return true;
}
static_assert(numberedInListOrder(), "the format numbers the entry points 1 to 13 in list order");
static_assert(std::size(kEntryPointKinds) + 1 == kConstructor, "the kinds after the entry points");

// The kinds that are no entry point of the list.
constexpr KindName kOtherKinds[] = {
    {kConstructor, "Constructor"}, {kLoad, "Load"}, {kUnload, "Unload"}, {kIdlePolls, "IdlePolls"}};

int32_t signed32(const unsigned char *at) { return static_cast<int32_t>(load32(at)); }

// The fixed part each kind needs at least.
uint32_t fixedBytesOf(uint16_t kind)
{
    switch (kind) {
    case kSetComInfo:
    case kConstructor: return kAddressBytes;
    case kFlashLocalRegister: return kFlashBytes;
    case kRegistCallBackFuncIntf: return kCallbacksBytes;
    case kComCommunication: return kFrameBytes;
    case kDataCom: return kDataComBytes;
    case kLoad: return kLoadBytes;
    case kUnload: return kPrefixBytes;
    case kIdlePolls: return kIdleFixedBytes;
    default: return kFixedResultBytes;
    }
}

bool decodeDataCom(const unsigned char *bytes, uint32_t size, Record *record)
{
    record->replyAddress = load64(bytes + kReplyAddressAt);
    record->checkArgument = signed32(bytes + kCheckArgumentAt);
    record->statusWord = signed32(bytes + kStatusWordAt);
    record->statusItem = load64(bytes + kStatusItemAt);
    record->replySize = signed32(bytes + kReplySizeAt);
    record->replyCheck = load32(bytes + kReplyCheckAt);
    record->registersWritten = signed32(bytes + kRegistersWrittenAt);
    record->registerCheck = load32(bytes + kRegisterCheckAt);
    const uint32_t fixed = load32(bytes + kFixedBytesAt);
    const uint32_t kept = load32(bytes + kKeptBytesAt);
    if (kept != size - fixed || (kept > 0) != record->has(kFlagBytesKept))
        return false;
    if (kept == 0)
        return true;
    if (record->replySize != static_cast<int32_t>(kept) ||
        checkValue(bytes + fixed, kept) != record->replyCheck)
        return false; // the bytes do not match their check: torn
    record->replyBytes.assign(bytes + fixed, bytes + size);
    return true;
}

bool decodeLoad(const unsigned char *bytes, Record *record)
{
    record->wallMicros = load64(bytes + kWallTimeAt);
    record->pid = load32(bytes + kPidAt);
    record->pointerBits = load16(bytes + kPointerBitsAt);
    record->platform = load16(bytes + kPlatformAt);
    const uint32_t pathBytes = load32(bytes + kPathBytesAt);
    if (pathBytes > kMaxPathBytes || kPathAt + pathBytes != load32(bytes + kFixedBytesAt))
        return false;
    record->libraryPath.assign(reinterpret_cast<const char *>(bytes + kPathAt), pathBytes);
    return true;
}

bool decodeFields(const unsigned char *bytes, uint32_t size, Record *record)
{
    switch (record->kind) {
    case kSetComInfo:
    case kConstructor: record->address = load64(bytes + kAddressAt); return true;
    case kFlashLocalRegister:
        record->triggerAddress = load64(bytes + kTriggerAddressAt);
        record->registerAddress = load64(bytes + kRegisterAddressAt);
        record->registerCount = signed32(bytes + kRegisterCountAt);
        return true;
    case kRegistCallBackFuncIntf:
        record->callback1 = load64(bytes + kCallback1At);
        record->callback2 = load64(bytes + kCallback2At);
        return true;
    case kComCommunication:
        record->triggerSeen = signed32(bytes + kTriggerSeenAt);
        record->sendLength = signed32(bytes + kSendLengthAt);
        record->replyLength = signed32(bytes + kReplyLengthAt);
        record->sendSize = load32(bytes + kSendSizeAt);
        record->frame = load64(bytes + kFrameAt);
        std::memcpy(record->request.data(), bytes + kRequestAt, kRequestBytes);
        return true;
    case kIdlePolls:
        record->triggerSeen = signed32(bytes + kTriggerSeenAt);
        if (size < kIdleBytes)
            return false;
        record->idleCount = load64(bytes + kIdleCountAt);
        record->idleLastTimeUs = load64(bytes + kIdleLastTimeAt);
        return true;
    case kDataCom: return decodeDataCom(bytes, size, record);
    case kLoad: return decodeLoad(bytes, record);
    case kUnload: return true;
    default: record->result = signed32(bytes + kResultAt); return true;
    }
}

} // namespace

const char *kindName(uint16_t kind)
{
    for (const KindName &known : kEntryPointKinds)
        if (known.kind == kind)
            return known.name;
    for (const KindName &known : kOtherKinds)
        if (known.kind == kind)
            return known.name;
    return "unknown";
}

bool isEntryPoint(uint16_t kind) { return kind >= kAddListOnceReadVar && kind <= kConstructor; }

bool decodeRecord(const unsigned char *bytes, uint32_t size, Record *record)
{
    *record = Record();
    record->kind = load16(bytes + kKindAt);
    record->flags = load16(bytes + kFlagsAt);
    record->position = load64(bytes + kPositionAt);
    record->timeUs = load64(bytes + kTimeAt);
    record->thread = load32(bytes + kThreadAt);
    record->durationNs = load32(bytes + kDurationAt);
    const uint32_t fixed = load32(bytes + kFixedBytesAt);
    if (record->kind == 0 || record->kind > kLastKind || fixed < fixedBytesOf(record->kind) ||
        fixed > size)
        return false;
    return decodeFields(bytes, size, record);
}

uint64_t wallMicrosAt(const Record &load, uint64_t timeUs)
{
    return load.wallMicros + timeUs - load.timeUs;
}

std::optional<uint32_t> registerCheckOf(const int16_t *registers, std::size_t count)
{
    XXH32_state_t state;
    XXH32_reset(&state, 0);
    unsigned char chunk[1024];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, sizeof chunk);
        for (std::size_t i = 0; i < n; ++i) {
            const int16_t value = registers[done + i];
            if (value < -128 || value > 127)
                return std::nullopt;
            chunk[i] = static_cast<unsigned char>(value & 0xFF);
        }
        XXH32_update(&state, chunk, n);
        done += n;
    }
    return XXH32_digest(&state);
}

uint64_t TraceHeader::recordedCalls() const
{
    uint64_t all = 0;
    for (uint16_t kind = kAddListOnceReadVar; kind <= kConstructor; ++kind)
        all += calls[kind];
    return all > idlePolls ? all - idlePolls : 0;
}

uint64_t TraceReader::measureFile()
{
    in_->clear();
    in_->seekg(0, std::ios::end);
    const std::streamoff size = in_->tellg();
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

bool TraceReader::open(std::istream &in, Mode mode, std::string *error)
{
    // Nothing of an earlier file, or of an earlier try at this one: a file
    // still being created reads differently a moment later.
    *this = TraceReader();
    in_ = &in;
    mode_ = mode;
    header_.fileBytes = measureFile();
    headerBytes_.assign(kHeaderBytes, 0);
    if (header_.fileBytes < kHeaderBytes || !readAt(0, headerBytes_.data(), kHeaderBytes)) {
        *error = "not a trace file: " + std::to_string(header_.fileBytes) +
                 " bytes, shorter than a trace's header";
        return false;
    }
    if (std::memcmp(headerBytes_.data() + kMagicAt, kMagic, sizeof kMagic) != 0) {
        *error = "not a trace file of TALVEN_TCP's trace build";
        return false;
    }
    const uint32_t version = load32(headerBytes_.data() + kVersionAt);
    if (version != kVersion) {
        *error = "trace format version " + std::to_string(version) + ", this reader reads " +
                 std::to_string(kVersion);
        return false;
    }
    if (!readHeader(error))
        return false;
    position_ = oldest();
    stats_.overwrittenBytes = position_;
    buffer_.reserve(kPrefixBytes);
    if (mode == Mode::kLive)
        startLive();
    return true;
}

uint64_t TraceReader::oldest() const
{
    return header_.head > header_.ringBytes ? header_.head - header_.ringBytes : 0;
}

// A ring that wrapped begins in the tail of a record written over; the
// file may not hold it yet. Then the recorded calls before where reading
// begins, for the gaps that may come.
void TraceReader::startLive()
{
    const uint64_t from = position_;
    Record ignored;
    while (header_.head > header_.ringBytes && position_ < header_.head &&
           inFile(position_, kPrefixBytes) && !wholeRecordAt(position_, header_.head, &ignored))
        position_ += kAlignment;
    stats_.overwrittenBytes += position_ - from;
    callsBefore_ = callsBefore(position_);
}

// The header's count of recorded calls, less those in the whole records
// from `position` on; what a writer is still writing is in neither.
uint64_t TraceReader::callsBefore(uint64_t position)
{
    uint64_t after = 0;
    Record record;
    while (position < header_.head && wholeRecordAt(position, header_.head, &record)) {
        after += isEntryPoint(record.kind);
        position += alignedSize(static_cast<uint32_t>(buffer_.size()));
    }
    const uint64_t all = header_.recordedCalls();
    return all > after ? all - after : 0;
}

bool TraceReader::readHeader(std::string *error)
{
    const unsigned char *h = headerBytes_.data();
    const uint64_t ring = load64(h + kRingBytesAt);
    if (load32(h + kIdentityCheckAt) != checkValue(h, kIdentityCheckAt) ||
        load32(h + kHeaderBytesAt) != kHeaderBytes || ring < kMinRingBytes ||
        ring > kMaxRingBytes || ring % kAlignment != 0) {
        *error = "the trace's header is damaged";
        return false;
    }
    const uint64_t head = load64(h + kHeadAt);
    // No trace writer writes 2^62 bytes in a lifetime; beyond, the sums could overflow.
    if (head % kAlignment != 0 || head < fileHead_ || head > kMaxHead) {
        *error = "the trace's write position is damaged";
        return false;
    }
    header_.ringBytes = ring;
    header_.replyLengthsOnly = (load32(h + kOptionsAt) & kOptionReplyLengthsOnly) != 0;
    fileHead_ = head;
    header_.head = std::max(head, header_.head);
    header_.lost = load64(h + kLostAt);
    header_.idlePolls = load64(h + kIdlePollsAt);
    for (uint32_t i = 0; i < kCallCounters; ++i)
        header_.calls[i] = load64(h + kCallsAt + 8 * i);
    return true;
}

bool TraceReader::refresh(std::string *error)
{
    header_.fileBytes = measureFile();
    if (!readAt(0, headerBytes_.data(), kHeaderBytes)) {
        *error = "the trace cannot be read again";
        return false;
    }
    windowAt_ = 0;
    window_.clear(); // what was cached may have been written since
    return readHeader(error);
}

std::optional<Record> TraceReader::slot(uint16_t kind) const
{
    uint32_t at = 0;
    uint32_t room = kConfigSlotBytes;
    switch (kind) {
    case kLoad: at = kLoadSlotAt, room = kLoadSlotBytes; break;
    case kSetComInfo: at = kSetComInfoSlotAt; break;
    case kFlashLocalRegister: at = kFlashLocalRegisterSlotAt; break;
    case kRegistCallBackFuncIntf: at = kRegistCallBackFuncIntfSlotAt; break;
    default: return std::nullopt;
    }
    std::vector<unsigned char> bytes(headerBytes_.begin() + at, headerBytes_.begin() + at + room);
    const uint32_t size = load32(bytes.data() + kSizeAt);
    const uint32_t fixed = load32(bytes.data() + kFixedBytesAt);
    Record record;
    if (size < kPrefixBytes || size > room || fixed != size ||
        load32(bytes.data() + kCheckAt) != recordCheck(bytes.data(), fixed) ||
        !decodeRecord(bytes.data(), size, &record) || record.kind != kind)
        return std::nullopt;
    return record;
}

bool TraceReader::readAt(uint64_t offset, unsigned char *to, uint32_t count)
{
    if (offset + count > header_.fileBytes)
        return false;
    if (count <= kWindowBytes) {
        if (window_.empty() || offset < windowAt_ || offset + count > windowAt_ + window_.size()) {
            const uint64_t length = std::min<uint64_t>(kWindowBytes, header_.fileBytes - offset);
            window_.resize(static_cast<std::size_t>(length));
            in_->clear();
            in_->seekg(static_cast<std::streamoff>(offset));
            in_->read(reinterpret_cast<char *>(window_.data()),
                      static_cast<std::streamsize>(length));
            if (in_->gcount() != static_cast<std::streamsize>(length)) {
                window_.clear();
                return false;
            }
            windowAt_ = offset;
        }
        std::memcpy(to, window_.data() + (offset - windowAt_), count);
        return true;
    }
    in_->clear();
    in_->seekg(static_cast<std::streamoff>(offset));
    in_->read(reinterpret_cast<char *>(to), count);
    return in_->gcount() == static_cast<std::streamsize>(count);
}

// Whether the file holds the ring's bytes at a position, across its end.
bool TraceReader::inFile(uint64_t position, uint32_t count) const
{
    const uint64_t offset = position % header_.ringBytes;
    const uint64_t first = std::min<uint64_t>(count, header_.ringBytes - offset);
    const uint64_t reach = first == count ? kHeaderBytes + offset + count
                                          : std::max<uint64_t>(kHeaderBytes + header_.ringBytes,
                                                               kHeaderBytes + count - first);
    return reach <= header_.fileBytes;
}

// Bytes of the ring at a position, across its end; false where the file
// is cut short.
bool TraceReader::readRing(uint64_t position, unsigned char *to, uint32_t count)
{
    const uint64_t offset = position % header_.ringBytes;
    const uint64_t first = std::min<uint64_t>(count, header_.ringBytes - offset);
    if (!readAt(kHeaderBytes + offset, to, static_cast<uint32_t>(first)))
        return false;
    return first == count || readAt(kHeaderBytes, to + first, static_cast<uint32_t>(count - first));
}

bool TraceReader::wholeRecordAt(uint64_t position, uint64_t end, Record *record)
{
    unsigned char prefix[kPrefixBytes];
    if (end - position < kPrefixBytes || !readRing(position, prefix, kPrefixBytes) ||
        load64(prefix + kPositionAt) != position)
        return false;
    const uint32_t size = load32(prefix + kSizeAt);
    const uint32_t fixed = load32(prefix + kFixedBytesAt);
    if (size < kPrefixBytes || size > kMaxRecordBytes || fixed < kPrefixBytes || fixed > size ||
        fixed > kMaxFixedBytes || alignedSize(size) > end - position)
        return false;
    if (!inFile(position, size))
        return false;
    buffer_.resize(size);
    if (!readRing(position, buffer_.data(), size) ||
        load32(buffer_.data() + kCheckAt) != recordCheck(buffer_.data(), fixed))
        return false;
    return decodeRecord(buffer_.data(), size, record);
}

TraceReader::Step TraceReader::next(Record *record)
{
    if (position_ < oldest()) { // older laps wrote over them before they were read
        if (mode_ == Mode::kLive)
            return skipWrittenOver();
        stats_.overwrittenBytes += oldest() - position_;
        position_ = oldest();
    }
    if (position_ >= header_.head)
        return pastHead(record) ? took(*record) : Step::kEnd;
    if (wholeRecordAt(position_, header_.head, record))
        return took(*record);
    if (mode_ == Mode::kWhole) {
        skipDamage();
        return next(record);
    }
    // Written over since the header was read, written since, or not whole
    // yet.
    std::string ignored;
    if (!refresh(&ignored))
        return Step::kPending;
    if (position_ < oldest())
        return skipWrittenOver();
    return wholeRecordAt(position_, header_.head, record) ? took(*record) : Step::kPending;
}

// Where the writer keeps the header in memory (Linux), the file's header
// is brought up to date every 0.1 s: a host that ended in between leaves
// whole records past its write position, each stamped with where it lies.
// They are read, and counted as the header would have counted them.
bool TraceReader::pastHead(Record *record)
{
    if (position_ - fileHead_ >= header_.ringBytes ||
        !wholeRecordAt(position_, fileHead_ + header_.ringBytes, record))
        return false;
    header_.head = position_ + alignedSize(static_cast<uint32_t>(buffer_.size()));
    if (record->kind == kIdlePolls) {
        header_.calls[kComCommunication] += record->idleCount;
        header_.idlePolls += record->idleCount;
    } else if (isEntryPoint(record->kind)) {
        ++header_.calls[record->kind];
    }
    return true;
}

TraceReader::Step TraceReader::took(const Record &record)
{
    position_ += alignedSize(static_cast<uint32_t>(buffer_.size()));
    ++stats_.records;
    callsBefore_ += isEntryPoint(record.kind);
    return Step::kRecord;
}

// Live: the writer wrote over what was not read yet. Reading goes on at
// the oldest whole record; the header's counters tell the calls between.
TraceReader::Step TraceReader::skipWrittenOver()
{
    gap_.from = position_;
    position_ = oldest();
    Record ignored;
    while (position_ < header_.head && !wholeRecordAt(position_, header_.head, &ignored))
        position_ += kAlignment;
    gap_.to = position_;
    const uint64_t before = callsBefore(position_);
    gap_.calls = before > callsBefore_ ? before - callsBefore_ : 0;
    callsBefore_ = before;
    stats_.overwrittenBytes += gap_.to - gap_.from;
    ++stats_.gaps;
    stats_.gapCalls += gap_.calls;
    return Step::kGap;
}

void TraceReader::skipPending()
{
    if (position_ >= header_.head)
        return;
    skipDamage();
    callsBefore_ = callsBefore(position_);
}

bool TraceReader::awaitingFile()
{
    if (!header_.cutShort())
        return false;
    unsigned char prefix[kPrefixBytes];
    if (!inFile(position_, kPrefixBytes) || !readRing(position_, prefix, kPrefixBytes))
        return true;
    const uint32_t size = std::max(load32(prefix + kSizeAt), kPrefixBytes);
    return size <= kMaxRecordBytes && !inFile(position_, size);
}

// From a position that holds no whole record to the next that does, or to
// the write position. What lies between is cut off where it runs into
// what a file cut short does not hold; else the first stretch of a ring
// that has wrapped is the tail of a record written over; else damage.
void TraceReader::skipDamage()
{
    const uint64_t from = position_;
    bool cutOff = false;
    Record ignored;
    do {
        position_ += kAlignment;
        // A stretch that the file does not hold: to where it would wrap.
        const uint64_t offset = position_ % header_.ringBytes;
        if (kHeaderBytes + offset >= header_.fileBytes && position_ < header_.head) {
            position_ += std::min(header_.head - position_, header_.ringBytes - offset);
            cutOff = true;
        }
    } while (position_ < header_.head && !wholeRecordAt(position_, header_.head, &ignored));
    const bool firstOfWrappedRing =
        header_.head > header_.ringBytes && from == header_.head - header_.ringBytes;
    if (cutOff) {
        stats_.cutBytes += position_ - from;
    } else if (firstOfWrappedRing) {
        stats_.overwrittenBytes += position_ - from;
    } else {
        stats_.damagedBytes += position_ - from;
        ++stats_.damagedRuns;
    }
}

} // namespace tracefile
