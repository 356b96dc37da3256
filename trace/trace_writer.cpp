// SPDX-License-Identifier: MIT
#include "trace_writer_p.h"
#include "settings_p.h"
#include "trace_os_p.h"
#include "trace/trace_format.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#    error "the trace writer writes the trace's fields in place: little-endian only"
#endif

namespace trace {

namespace {

using namespace tracefile;

enum Phase { kUnstarted, kStarting, kOn, kOff, kUnloaded };

uint64_t *field64(unsigned char *at) { return reinterpret_cast<uint64_t *>(at); }

using Word = uintptr_t; // 4 or 8 bytes: either divides a record's 8-byte alignment

struct Ring {
    unsigned char *header = nullptr;
    unsigned char *bytes = nullptr;
    uint64_t size = 0;

    // An 8-byte field of a record never straddles the ring's end.
    uint64_t *at(uint64_t position) const { return field64(bytes + position % size); }
    void count(uint32_t offset) const
    {
        __atomic_fetch_add(field64(header + offset), 1, __ATOMIC_RELAXED);
    }

    // A record, its fixed part then its tail then zeros to `padded`, in
    // stores of the machine's word, its stamp left for last. The stores are
    // atomic: a writer a whole lap ahead may write the same bytes at the
    // same time, which leaves both records failing their checks, never a
    // data race. (A 64-bit atomic store on 32-bit x86 is a locked
    // exchange, several times the cost of two plain ones.)
    void write(uint64_t position, const unsigned char *fixed, uint32_t fixedBytes,
               const unsigned char *tail, uint32_t tailBytes, uint32_t padded) const
    {
        // 32-bit arithmetic within the record: a record is far below 4 GiB.
        const uint32_t end = fixedBytes + tailBytes;
        const uint64_t start = position % size;
        const uint32_t beforeWrap =
            static_cast<uint32_t>(size - start < padded ? size - start : padded);
        const uint32_t word = sizeof(Word);
        // The words that lie wholly in the tail, the bulk of a reply, go in a
        // tight loop; the few around them word by word.
        const uint32_t firstWhole = (fixedBytes + word - 1) / word * word;
        const uint32_t pastWhole = end / word * word > firstWhole ? end / word * word : firstWhole;
        for (uint32_t offset = 0; offset < padded; offset += word) {
            if (offset == firstWhole && offset < pastWhole) {
                copyTail(start, beforeWrap, tail + (offset - fixedBytes), offset, pastWhole);
                offset = pastWhole - word;
                continue;
            }
            if (offset >= kPositionAt && offset < kPositionAt + 8)
                continue;
            unsigned char bytes_[sizeof(Word)] = {};
            for (uint32_t byte = offset; byte < offset + word && byte < end; ++byte)
                bytes_[byte - offset] = byte < fixedBytes ? fixed[byte] : tail[byte - fixedBytes];
            Word value = 0;
            std::memcpy(&value, bytes_, sizeof value);
            __atomic_store_n(wordAt(start, beforeWrap, offset), value, __ATOMIC_RELAXED);
        }
        stamp(start + kPositionAt < size ? start + kPositionAt : start + kPositionAt - size,
              position);
    }

    Word *wordAt(uint64_t start, uint32_t beforeWrap, uint32_t offset) const
    {
        return reinterpret_cast<Word *>(offset < beforeWrap ? bytes + start + offset
                                                            : bytes + (offset - beforeWrap));
    }

    // Record offsets [from, to) of the tail, on either side of the ring's end.
    void copyTail(uint64_t start, uint32_t beforeWrap, const unsigned char *source, uint32_t from,
                  uint32_t to) const
    {
        const uint32_t split = to < beforeWrap ? to : (from > beforeWrap ? from : beforeWrap);
        Word *out = wordAt(start, beforeWrap, from);
        for (uint32_t offset = from; offset < split;
             offset += sizeof(Word), source += sizeof(Word)) {
            Word value;
            std::memcpy(&value, source, sizeof value);
            __atomic_store_n(out++, value, __ATOMIC_RELAXED);
        }
        out = wordAt(start, beforeWrap, split);
        for (uint32_t offset = split; offset < to; offset += sizeof(Word), source += sizeof(Word)) {
            Word value;
            std::memcpy(&value, source, sizeof value);
            __atomic_store_n(out++, value, __ATOMIC_RELAXED);
        }
    }

    // Until the stamp lands the record is not there. Written in words too:
    // any part of it that matches already follows the whole record.
    void stamp(uint64_t at, uint64_t position) const
    {
        for (unsigned i = 0; i < 8 / sizeof(Word); ++i) {
            Word word = 0;
            std::memcpy(&word, reinterpret_cast<const unsigned char *>(&position) + i * sizeof word,
                        sizeof word);
            __atomic_store_n(reinterpret_cast<Word *>(bytes + at + i * sizeof word), word,
                             __ATOMIC_RELEASE);
        }
    }
};

// The newest run of idle polls; ComCommunication calls never overlap.
struct IdleRun {
    uint64_t *count = nullptr; // the newest run's live fields in the ring
    uint64_t *lastTime = nullptr;
    uint64_t next = ~uint64_t(0); // the head right after it, while it is the newest record
    int trigger = 0;
    uint32_t thread = 0;
};

class TraceWriter {
public:
    ~TraceWriter() { stop(); }

    bool on()
    {
        int phase = phase_.load(std::memory_order_acquire);
        if (phase == kUnstarted && phase_.compare_exchange_strong(phase, kStarting)) {
            phase = startOrStayOff() ? kOn : kOff;
            phase_.store(phase, std::memory_order_release);
        } else if (phase == kStarting) {
            ++lostWhileStarting_; // another thread is opening the trace: never wait for it
        }
        return phase == kOn;
    }

    uint32_t maxKept() const { return maxKept_; }

    uint64_t append(unsigned char *fixed, const void *tail, uint32_t tailBytes)
    {
        const uint32_t fixedBytes = load32(fixed + kFixedBytesAt);
        const uint32_t size = fixedBytes + tailBytes;
        store32(fixed + kSizeAt, size);
        const uint32_t padded = alignedSize(size);
        const uint64_t position =
            __atomic_fetch_add(field64(ring_.header + kHeadAt), padded, __ATOMIC_RELAXED);
        store64(fixed + kPositionAt, position);
        store32(fixed + kCheckAt, recordCheck(fixed, fixedBytes));
        ring_.write(position, fixed, fixedBytes, static_cast<const unsigned char *>(tail),
                    tailBytes, padded);
        const uint16_t kind = load16(fixed + kKindAt);
        if (kind >= kAddListOnceReadVar && kind <= kConstructor)
            ring_.count(kCallsAt + 8 * kind);
        const uint32_t slot = slotOf(kind);
        if (slot)
            std::memcpy(ring_.header + slot, fixed, fixedBytes);
        return position + padded;
    }

    void idlePoll(int trigger, uint32_t thread, uint64_t startNs, uint32_t durationNs)
    {
        ring_.count(kIdlePollsAt);
        const uint64_t head = __atomic_load_n(field64(ring_.header + kHeadAt), __ATOMIC_RELAXED);
        if (head == idle_.next && idle_.trigger == trigger && idle_.thread == thread) {
            ring_.count(kCallsAt + 8 * kComCommunication);
            __atomic_fetch_add(idle_.count, 1, __ATOMIC_RELAXED);
            __atomic_store_n(idle_.lastTime, startNs / 1000, __ATOMIC_RELAXED);
            return;
        }
        unsigned char record[kIdleBytes] = {};
        fillPrefix(record, kIdlePolls, 0, startNs, thread, durationNs, kIdleFixedBytes);
        store32(record + kTriggerSeenAt, static_cast<uint32_t>(trigger));
        unsigned char live[kIdleBytes - kIdleFixedBytes] = {};
        store64(live, 1);
        store64(live + 8, startNs / 1000);
        idle_.thread = thread;
        idle_.trigger = trigger;
        idle_.next = append(record, live, sizeof live);
        idle_.count = ring_.at(idle_.next - kIdleBytes + kIdleCountAt);
        idle_.lastTime = ring_.at(idle_.next - kIdleBytes + kIdleLastTimeAt);
        // Counted under its entry point: the record's own kind is the run's.
        ring_.count(kCallsAt + 8 * kComCommunication);
    }

private:
    static uint32_t slotOf(uint16_t kind)
    {
        switch (kind) {
        case kSetComInfo: return kSetComInfoSlotAt;
        case kFlashLocalRegister: return kFlashLocalRegisterSlotAt;
        case kRegistCallBackFuncIntf: return kRegistCallBackFuncIntfSlotAt;
        case kLoad: return kLoadSlotAt;
        default: return 0;
        }
    }

    bool startOrStayOff();
    bool open(const Settings &settings, const std::string &folder, std::string *stem,
              std::string *error);
    void writeHeader(const Settings &settings);
    void stop();

    std::atomic<int> phase_{kUnstarted};
    std::atomic<uint64_t> lostWhileStarting_{0};
    os::Mapping mapping_;
    Ring ring_;
    uint32_t maxKept_ = 0;
    IdleRun idle_;
};

// Built and destroyed with the library's static objects: nothing but
// zeroed fields at load, the unload record at unload.
TraceWriter writer;

// YYYYMMDDTHHMMSSZ of microseconds since 1970.
std::string utcStamp(uint64_t micros)
{
    const int64_t seconds = static_cast<int64_t>(micros / 1000000);
    const int64_t days = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    // Civil date from days since 1970-01-01 (the proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day),
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return text;
}

std::string numbered(const std::string &stem, int n)
{
    return n == 1 ? stem : stem + "-" + std::to_string(n);
}

// The status file, once: in the first of the folders where one can be
// made, else nowhere.
void writeStatus(const std::string &firstFolder, const std::string &secondFolder,
                 const std::string &stem, const std::string &text)
{
    const std::string folders[] = {firstFolder, secondFolder};
    for (const std::string &folder : folders) {
        for (int n = 1; n <= 100; ++n) {
            std::string error;
            const os::Outcome outcome = os::writeNewFile(
                os::joinPath(folder, numbered(stem, n) + ".status.txt"), text, &error);
            if (outcome == os::Outcome::kDone)
                return;
            if (outcome != os::Outcome::kExists)
                break;
        }
    }
}

bool TraceWriter::startOrStayOff()
{
    try {
        const std::string &library = os::libraryPath();
        if (library.empty())
            return false;
        const std::string libraryFolder = os::folderOf(library);
        const std::string settingsPath = os::joinPath(libraryFolder, kSettingsFileName);
        const std::string stem = "TALVEN_TCP-" + utcStamp(os::loadWallMicros()) + "-pid" +
                                 std::to_string(os::processId());
        std::string report = "TALVEN_TCP trace build, process " + std::to_string(os::processId()) +
                             ", loaded from " + library + "\nsettings: " + settingsPath + "\n";
        std::string text;
        std::string error;
        const os::Outcome read = os::readSmallFile(settingsPath, kMaxSettingsBytes, &text, &error);
        if (read == os::Outcome::kMissing)
            return false; // no settings file: tracing is off, and nothing says so
        Settings settings;
        if (read != os::Outcome::kDone || !parseSettings(text, &settings, &error)) {
            writeStatus(libraryFolder, libraryFolder, stem,
                        report + "tracing off: " + error + "\n");
            return false;
        }
        const std::string traceFolder = os::joinPath(libraryFolder, settings.folder);
        std::string traceStem = stem;
        if (!open(settings, traceFolder, &traceStem, &error)) {
            writeStatus(traceFolder, libraryFolder, stem, report + "tracing off: " + error + "\n");
            return false;
        }
        writeStatus(traceFolder, libraryFolder, traceStem,
                    report + "tracing into " + os::joinPath(traceFolder, traceStem + ".trace") +
                        " (ring of " + std::to_string(settings.ringBytes / 1024) +
                        " KiB, replies " +
                        (settings.replyBytes ? "with their bytes" : "as lengths only") + ")\n");
        return true;
    } catch (...) { // out of memory: tracing stays off, the call goes on as ever
        return false;
    }
}

bool TraceWriter::open(const Settings &settings, const std::string &folder, std::string *stem,
                       std::string *error)
{
    for (int n = 1; n <= 100; ++n) {
        const std::string name = numbered(*stem, n);
        const os::Outcome outcome =
            os::createMapped(os::joinPath(folder, name + ".trace"),
                             kHeaderBytes + settings.ringBytes, &mapping_, error);
        if (outcome == os::Outcome::kExists)
            continue;
        if (outcome != os::Outcome::kDone)
            return false;
        *stem = name;
        writeHeader(settings);
        return true;
    }
    *error = "cannot create the trace file in " + folder + ": 100 of that name exist";
    return false;
}

void TraceWriter::writeHeader(const Settings &settings)
{
    ring_.header = mapping_.bytes;
    ring_.bytes = mapping_.bytes + kHeaderBytes;
    ring_.size = settings.ringBytes;
    if (settings.replyBytes) {
        const uint64_t room = settings.ringBytes / 4 - kDataComBytes;
        maxKept_ = static_cast<uint32_t>(room < kMaxKeptReplyBytes ? room : kMaxKeptReplyBytes);
    }
    unsigned char *header = ring_.header;
    std::memcpy(header + kMagicAt, kMagic, sizeof kMagic);
    store32(header + kVersionAt, kVersion);
    store32(header + kHeaderBytesAt, kHeaderBytes);
    store64(header + kRingBytesAt, settings.ringBytes);
    store32(header + kOptionsAt, settings.replyBytes ? 0 : kOptionReplyLengthsOnly);
    store32(header + kIdentityCheckAt, checkValue(header, kIdentityCheckAt));
    __atomic_fetch_add(field64(header + kLostAt), lostWhileStarting_.exchange(0), __ATOMIC_RELAXED);

    unsigned char load[kLoadSlotBytes] = {};
    const std::string &path = os::libraryPath();
    const uint32_t pathBytes = path.size() < kMaxPathBytes ? uint32_t(path.size()) : kMaxPathBytes;
    fillPrefix(load, kLoad, pathBytes < path.size() ? kFlagPathCut : 0, os::loadMonotonicNs(),
               os::loadThread(), 0, kLoadBytes + pathBytes);
    store64(load + kWallTimeAt, os::loadWallMicros());
    store32(load + kPidAt, os::processId());
    store16(load + kPointerBitsAt, static_cast<uint16_t>(sizeof(void *) * 8));
    store16(load + kPlatformAt, os::platform());
    store32(load + kPathBytesAt, pathBytes);
    std::copy(path.begin(), path.begin() + pathBytes, load + kPathAt);
    append(load, nullptr, 0);
}

void TraceWriter::stop()
{
    int phase = kOn;
    if (!phase_.compare_exchange_strong(phase, kUnloaded)) {
        phase_.store(kUnloaded);
        return;
    }
    unsigned char record[kPrefixBytes] = {};
    const uint64_t now = os::monotonicNs();
    fillPrefix(record, kUnload, 0, now, os::threadId(), 0, kPrefixBytes);
    append(record, nullptr, 0);
    os::unmap(&mapping_);
}

} // namespace

void fillPrefix(unsigned char *record, uint16_t kind, uint16_t flags, uint64_t startNs,
                uint32_t thread, uint32_t durationNs, uint32_t fixedBytes)
{
    store16(record + kKindAt, kind);
    store16(record + kFlagsAt, flags);
    store64(record + kTimeAt, startNs / 1000);
    store32(record + kThreadAt, thread);
    store32(record + kDurationAt, durationNs);
    store32(record + kFixedBytesAt, fixedBytes);
}

bool recording() { return writer.on(); }
uint32_t maxKeptReplyBytes() { return writer.maxKept(); }

void recordCall(unsigned char *fixed, const void *tail, uint32_t tailBytes)
{
    writer.append(fixed, tail, tailBytes);
}

void recordIdlePoll(int triggerSeen, uint32_t thread, uint64_t startNs, uint32_t durationNs)
{
    writer.idlePoll(triggerSeen, thread, startNs, durationNs);
}

} // namespace trace
