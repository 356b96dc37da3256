// SPDX-License-Identifier: MIT
#include "trace_writer_p.h"
#include "settings_p.h"
#include "spin_lock_p.h"
#include "status_p.h"
#include "trace_file_p.h"
#include "trace_os_p.h"
#include "trace/trace_format.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#    error "the trace writer writes the trace's fields in place: little-endian only"
#endif

namespace trace {

namespace {

using namespace tracefile;

enum Phase { kUnstarted, kStarting, kOn, kStopped, kOff, kUnloaded };

// How often at most the header, where the platform keeps it in memory, and
// the count of an idle run that goes on are brought up to date in the file;
// the header also once the records have moved on by a quarter of the ring,
// so that a reader finds the newest records within a lap of its position.
const uint64_t kFlushNs = 100 * 1000 * 1000;

uint64_t *field64(unsigned char *at) { return reinterpret_cast<uint64_t *>(at); }

// The newest run of idle polls, kept by the polling thread (ComCommunication
// calls never overlap): its count and last time go into its record in the
// file when the run ends, and meanwhile at most every kFlushNs.
struct IdleRun {
    uint64_t next = ~uint64_t(0); // the head right after it, while it is the newest record
    int trigger = 0;
    uint32_t thread = 0;
    uint64_t count = 0;
    uint64_t lastTimeUs = 0;
    uint64_t countInFile = 0;
    uint64_t writtenNs = 0;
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
        if (phase_.load(std::memory_order_acquire) != kOn)
            return 0; // stopped while the call ran
        return write(fixed, tail, tailBytes);
    }

    void idlePoll(int trigger, uint32_t thread, uint64_t startNs, uint32_t durationNs)
    {
        if (phase_.load(std::memory_order_acquire) != kOn)
            return;
        count(kIdlePollsAt);
        // Counted under its entry point: the record's own kind is the run's.
        count(kCallsAt + 8 * kComCommunication);
        const uint64_t head = __atomic_load_n(field64(header_ + kHeadAt), __ATOMIC_RELAXED);
        if (head == idle_.next && idle_.trigger == trigger && idle_.thread == thread) {
            ++idle_.count;
            idle_.lastTimeUs = startNs / 1000;
            std::string error;
            if (startNs - idle_.writtenNs >= kFlushNs)
                writeIdleRun(startNs, true);
            else if (!file_.writeSoon(startNs, &error))
                stopWith(error);
            flushHeaderNow(startNs, head);
            return;
        }
        unsigned char record[kIdleBytes] = {};
        fillPrefix(record, kIdlePolls, 0, startNs, thread, durationNs, kIdleFixedBytes);
        store32(record + kTriggerSeenAt, static_cast<uint32_t>(trigger));
        unsigned char live[kIdleBytes - kIdleFixedBytes] = {};
        store64(live, 1);
        store64(live + 8, startNs / 1000);
        const uint64_t next = append(record, live, sizeof live);
        idle_.thread = thread;
        idle_.trigger = trigger;
        idle_.next = next;
        idle_.count = idle_.countInFile = 1;
        idle_.lastTimeUs = startNs / 1000;
        idle_.writtenNs = startNs;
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

    uint64_t write(unsigned char *fixed, const void *tail, uint32_t tailBytes)
    {
        const uint32_t fixedBytes = load32(fixed + kFixedBytesAt);
        const uint32_t size = fixedBytes + tailBytes;
        store32(fixed + kSizeAt, size);
        const uint32_t padded = alignedSize(size);
        const uint16_t kind = load16(fixed + kKindAt);
        const uint64_t nowNs = load64(fixed + kTimeAt) * 1000;
        // The polling thread's records and the unload end the idle run.
        if (kind == kComCommunication || kind == kIdlePolls || kind == kUnload)
            endIdleRun(nowNs);
        const RecordBytes record = {fixed, fixedBytes, static_cast<const unsigned char *>(tail),
                                    tailBytes, padded};
        const uint32_t slot = slotOf(kind);
        uint64_t position = 0;
        std::string error;
        if (!file_.append(record, nowNs, slot || kind == kUnload, &position, &error)) {
            stopWith(error);
            return position + padded;
        }
        if (kind >= kAddListOnceReadVar && kind <= kConstructor)
            count(kCallsAt + 8 * kind);
        if (slot) {
            headerLock_.lock();
            std::memcpy(header_ + slot, fixed, fixedBytes);
            const bool flushed = flushHeader(&error);
            headerLock_.unlock();
            if (!flushed)
                stopWith(error);
        } else {
            flushHeaderNow(nowNs, position + padded);
        }
        return position + padded;
    }

    void count(uint32_t offset)
    {
        __atomic_fetch_add(field64(header_ + offset), 1, __ATOMIC_RELAXED);
    }

    // The run's count and last time into its record, in the file at once
    // where `urgent`; a record that later laps may have written over by now
    // is left alone.
    void writeIdleRun(uint64_t nowNs, bool urgent)
    {
        const uint64_t head = __atomic_load_n(field64(header_ + kHeadAt), __ATOMIC_RELAXED);
        if (idle_.count == idle_.countInFile || head - idle_.next > ringBytes_ / 2)
            return;
        unsigned char live[16];
        store64(live, idle_.count);
        store64(live + 8, idle_.lastTimeUs);
        std::string error;
        if (!file_.update(idle_.next - kIdleBytes + kIdleCountAt, live, sizeof live, urgent,
                          &error))
            stopWith(error);
        idle_.countInFile = idle_.count;
        idle_.writtenNs = nowNs;
    }

    // The polling thread's record that follows a run, or the unload.
    void endIdleRun(uint64_t nowNs)
    {
        if (idle_.next == ~uint64_t(0))
            return;
        writeIdleRun(nowNs, false);
        idle_.next = ~uint64_t(0);
    }

    // Where its time has come, on whichever thread comes first; none waits.
    void flushHeaderNow(uint64_t nowNs, uint64_t head)
    {
        if (!TraceFile::headerInMemory() ||
            (nowNs - lastFlushNs_.load(std::memory_order_relaxed) < kFlushNs &&
             head - lastFlushHead_.load(std::memory_order_relaxed) < ringBytes_ / 4) ||
            !headerLock_.tryLock())
            return;
        lastFlushNs_.store(nowNs, std::memory_order_relaxed);
        lastFlushHead_.store(head, std::memory_order_relaxed);
        std::string error;
        const bool flushed = flushHeader(&error);
        headerLock_.unlock();
        if (!flushed)
            stopWith(error);
    }

    // Under headerLock_: a copy of the header, its counters as they stand,
    // into the file. The write position is read after the counters, so
    // that a record past it is one they have not counted: the reader
    // counts those it finds there.
    bool flushHeader(std::string *error)
    {
        if (!TraceFile::headerInMemory())
            return true;
        const uint32_t counted = kCallsAt + 8 * kCallCounters;
        unsigned char copy[kHeaderBytes];
        std::memcpy(copy, header_, kHeadAt);
        std::memcpy(copy + counted, header_ + counted, kHeaderBytes - counted);
        for (uint32_t at = kLostAt; at < counted; at += 8)
            store64(copy + at, __atomic_load_n(field64(header_ + at), __ATOMIC_ACQUIRE));
        store64(copy + kHeadAt, __atomic_load_n(field64(header_ + kHeadAt), __ATOMIC_ACQUIRE));
        return file_.flush(copy, error);
    }

    void stopWith(const std::string &reason)
    {
        int phase = kOn;
        if (!phase_.compare_exchange_strong(phase, kStopped))
            return;
        file_.release();
        const uint64_t seconds100 = (os::monotonicNs() - os::loadMonotonicNs()) / 10000000;
        status_.stopped(reason, seconds100);
    }

    bool startOrStayOff();
    bool open(const Settings &settings, const std::string &folder, std::string *stem,
              std::string *error);
    void writeHeader(const Settings &settings);
    void stop();

    std::atomic<int> phase_{kUnstarted};
    std::atomic<uint64_t> lostWhileStarting_{0};
    std::atomic<uint64_t> lastFlushNs_{0};
    std::atomic<uint64_t> lastFlushHead_{0};
    TraceFile file_;
    unsigned char *header_ = nullptr;
    uint64_t ringBytes_ = 0;
    uint32_t maxKept_ = 0;
    IdleRun idle_;
    SpinLock headerLock_;
    Status status_;
};

// Built and destroyed with the library's static objects: nothing but
// zeroed fields at load, the unload record at unload.
TraceWriter writer;

std::string numbered(const std::string &stem, int n)
{
    return n == 1 ? stem : stem + "-" + std::to_string(n);
}

bool TraceWriter::startOrStayOff()
{
    try {
        const std::string &library = os::libraryPath();
        if (library.empty())
            return false;
        const std::string libraryFolder = os::folderOf(library);
        const std::string settingsPath = os::joinPath(libraryFolder, kSettingsFileName);
        status_.begin(library, settingsPath);
        const std::string userFolder = os::userTraceFolder();
        status_.userFolder(userFolder);
        std::string text;
        std::string error;
        const os::Outcome read = os::readSmallFile(settingsPath, kMaxSettingsBytes, &text, &error);
        if (read == os::Outcome::kMissing)
            return false; // no settings file: tracing is off, and nothing says so
        Settings settings;
        if (read != os::Outcome::kDone || !parseSettings(text, &settings, &error)) {
            status_.off(error, {libraryFolder});
            return false;
        }
        const std::string traceFolder = os::joinPath(libraryFolder, settings.folder);
        std::string stem = status_.stem();
        if (open(settings, traceFolder, &stem, &error)) {
            status_.tracing(traceFolder, stem, settings.ringBytes, settings.replyBytes,
                            {traceFolder, libraryFolder});
            return true;
        }
        std::string userError;
        if (settings.folderGiven || userFolder.empty() ||
            os::makeFolders(userFolder, &userError) != os::Outcome::kDone ||
            !open(settings, userFolder, &(stem = status_.stem()), &userError)) {
            status_.off(error, {traceFolder, libraryFolder});
            return false;
        }
        // The library's folder may not be the user's to write: Program Files.
        status_.fellBack(error);
        status_.tracing(userFolder, stem, settings.ringBytes, settings.replyBytes, {userFolder});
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
            file_.create(os::joinPath(folder, name + ".trace"), settings.ringBytes, error);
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
    header_ = file_.header();
    ringBytes_ = settings.ringBytes;
    if (settings.replyBytes) {
        const uint64_t room = settings.ringBytes / 4 - kDataComBytes;
        maxKept_ = static_cast<uint32_t>(room < kMaxKeptReplyBytes ? room : kMaxKeptReplyBytes);
    }
    unsigned char *header = header_;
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
    write(load, nullptr, 0);
}

void TraceWriter::stop()
{
    const int phase = phase_.exchange(kUnloaded);
    if (phase == kOn) {
        unsigned char record[kPrefixBytes] = {};
        fillPrefix(record, kUnload, 0, os::monotonicNs(), os::threadId(), 0, kPrefixBytes);
        write(record, nullptr, 0);
        std::string error;
        headerLock_.lock();
        flushHeader(&error);
        headerLock_.unlock();
    }
    if (phase == kOn || phase == kStopped)
        file_.close();
    status_.close();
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
