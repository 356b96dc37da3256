// SPDX-License-Identifier: MIT
#include "capture/streamed_replay_p.h"

#include "capture/capture_reader.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace capture {

namespace {

// What an exchange, and a conversation, take of the window beyond the
// bytes: their records and containers.
constexpr std::size_t kExchangeOverhead = 64;
constexpr std::size_t kConversationOverhead = 768;

std::size_t sizeOf(const replay::ReplayExchange &exchange)
{
    std::size_t size = exchange.request.size() + kExchangeOverhead;
    for (const replay::ReplayPiece &piece : exchange.reply)
        size += piece.bytes.size() + sizeof piece;
    return size;
}

// One recorded conversation of the pass being read.
struct Slot {
    std::deque<replay::ReplayExchange> exchanges;
    bool complete = false; // no more exchanges will come
    bool refused = false;
    bool skipped = false; // not replayed (a connect that got no answer, ...)
};

} // namespace

struct StreamedReplay::Window : SessionSink {
    Window(std::string path, const DeviceChoice &choice, replay::ReplayEnd end,
           ReplayConnections connections)
        : path(std::move(path)), choice(choice), end(end),
          inOneRun(connections == ReplayConnections::InOneRun)
    {
    }

    const std::string path;
    const DeviceChoice choice;
    const replay::ReplayEnd end;
    const bool inOneRun;

    std::mutex mutex;
    // Two wake-ups, so that neither side wakes the other for nothing: the
    // reader waits for room in the window, a connection that waits, a
    // restart or the stop; connections wait for what the reader reads.
    std::condition_variable readerWake;
    std::condition_variable arrived;
    bool readerHeld = false;     // the reader waits for room in the window
    std::size_t readerHolds = 0; // for the conversation of this index
    std::atomic<bool> stopping{false};
    std::deque<Slot> slots;   // from conversation `first` on
    std::size_t first = 0;    // conversations before it are gone
    std::size_t created = 0;  // conversations of this pass so far
    std::size_t next = 0;     // the one the next connection takes (in one run: goes on in)
    std::size_t buffered = 0; // bytes of the conversations and exchanges held
    std::size_t waiting = 0;  // connections waiting for an exchange
    bool passDone = false;    // the reader is at the end of the file
    bool restart = false;     // read it again (ReplayEnd::Loop)
    bool passHadExchanges = false;
    bool passHadConversations = false;  // any that a connection can take
    std::map<std::size_t, int> holders; // connections on each conversation
    std::thread reader;

    Slot *slotAt(std::size_t conversation)
    {
        if (conversation < first || conversation >= first + slots.size())
            return nullptr;
        return &slots[conversation - first];
    }

    // The conversations no connection holds or will take are let go.
    void prune()
    {
        while (!slots.empty() && first < next && holders.count(first) == 0) {
            buffered -= kConversationOverhead;
            for (const replay::ReplayExchange &exchange : slots.front().exchanges)
                buffered -= sizeOf(exchange);
            slots.pop_front();
            ++first;
        }
        // It may hold an exchange that no connection will take now, or room is free.
        if (readerHeld && (readerHolds < first || buffered <= kWindowBytes - kWindowBytes / 4))
            readerWake.notify_one();
    }

    // Until the window has room for `size` more, a connection waits for
    // what comes next, or no connection will take conversation `index`.
    void waitForRoom(std::unique_lock<std::mutex> &lock, std::size_t size, std::size_t index)
    {
        readerHeld = true;
        readerHolds = index;
        readerWake.wait(lock, [&] {
            return buffered + size <= kWindowBytes || waiting > 0 || stopping.load() ||
                   index < first;
        });
        readerHeld = false;
    }

    void begun(std::size_t index, const DeviceSession &) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        waitForRoom(lock, kConversationOverhead, index);
        slots.emplace_back();
        buffered += kConversationOverhead;
        ++created;
        arrived.notify_all();
    }

    void exchange(std::size_t index, RecordedExchange &&recorded) override
    {
        replay::ReplayExchange exchange = toReplayExchange(std::move(recorded));
        const std::size_t size = sizeOf(exchange);
        std::unique_lock<std::mutex> lock(mutex);
        waitForRoom(lock, size, index);
        passHadExchanges = true;
        Slot *slot = slotAt(index);
        if (!slot)
            return; // no connection will take it
        slot->exchanges.push_back(std::move(exchange));
        buffered += size;
        arrived.notify_all();
    }

    void ended(std::size_t index, const DeviceSession &session) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Also for one let go already, which a connection took and left early.
        passHadConversations = passHadConversations || session.isReplayed();
        if (Slot *slot = slotAt(index)) {
            slot->complete = true;
            slot->refused = session.refused;
            slot->skipped = !session.isReplayed();
        }
        arrived.notify_all();
    }

    void readPasses()
    {
        for (;;) {
            std::string error;
            if (std::unique_ptr<CaptureFile> file = CaptureFile::open(path, &error)) {
                SessionFinder finder(choice, this);
                file->read(&finder, &stopping, &error);
                finder.finish();
            }
            std::unique_lock<std::mutex> lock(mutex);
            passDone = true;
            arrived.notify_all();
            readerWake.wait(lock, [&] { return restart || stopping.load(); });
            if (stopping.load())
                return;
            restart = false;
        }
    }

    void hold(std::size_t conversation) { ++holders[conversation]; }
    void release(std::size_t conversation)
    {
        const auto found = holders.find(conversation);
        if (found != holders.end() && --found->second <= 0)
            holders.erase(found);
    }

    // Waits for the reader, as a connection that needs what it reads next.
    void waitForReader(std::unique_lock<std::mutex> &lock)
    {
        ++waiting;
        readerWake.notify_one();
        arrived.wait(lock);
        --waiting;
    }

    // At the end of a pass: false, or true once the reader starts again.
    bool startAgain()
    {
        if (end != replay::ReplayEnd::Loop || !passHadConversations)
            return false;
        slots.clear();
        holders.clear();
        first = created = next = buffered = 0;
        passDone = passHadExchanges = passHadConversations = false;
        restart = true;
        readerWake.notify_one();
        return true;
    }
};

StreamedReplay::StreamedReplay(const std::string &path, const DeviceChoice &choice,
                               replay::ReplayEnd end, ReplayConnections connections)
    : d(new Window(path, choice, end, connections))
{
    d->reader = std::thread(&Window::readPasses, d.get());
}

StreamedReplay::~StreamedReplay()
{
    stop();
    d->reader.join();
}

void StreamedReplay::stop()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->stopping = true;
    d->readerWake.notify_all();
    d->arrived.notify_all();
}

replay::ReplaySource::Opening StreamedReplay::open()
{
    Window &w = *d;
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        Opening opening;
        opening.ended = true;
        if (w.stopping.load())
            return opening;
        Slot *slot = w.slotAt(w.next);
        // In one run, a conversation the last connection used up is passed too.
        const bool usedUp = slot && slot->complete && slot->exchanges.empty() && !slot->refused;
        if (slot && slot->complete && (slot->skipped || (w.inOneRun && usedUp))) {
            ++w.next;
            w.prune();
            continue;
        }
        if (slot && (slot->complete || !slot->exchanges.empty())) {
            opening.ended = false;
            opening.refused = slot->complete && slot->exchanges.empty() && slot->refused;
            opening.conversation = w.next;
            if (!w.inOneRun || opening.refused)
                ++w.next;
            w.hold(opening.conversation);
            w.prune();
            return opening;
        }
        if (slot || !w.passDone)
            w.waitForReader(lock);
        else if (!w.startAgain())
            return opening;
    }
}

bool StreamedReplay::nextExchange(std::size_t *conversation, replay::ReplayExchange *exchange)
{
    Window &w = *d;
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.stopping.load()) {
        Slot *slot = w.slotAt(*conversation);
        if (slot && !slot->exchanges.empty()) {
            *exchange = std::move(slot->exchanges.front());
            slot->exchanges.pop_front();
            w.buffered -= sizeOf(*exchange);
            // A reader held by a full window goes on once a quarter of it
            // is free: one wake-up for many exchanges, not one for each.
            if (w.readerHeld && w.buffered <= kWindowBytes - kWindowBytes / 4)
                w.readerWake.notify_one();
            return true;
        }
        if (slot && !slot->complete) {
            w.waitForReader(lock);
            continue;
        }
        // Nothing left in this conversation: the next one not taken.
        const std::size_t to = std::max(*conversation + 1, w.next);
        if (to >= w.first + w.slots.size() && !w.passDone) {
            w.waitForReader(lock);
            continue;
        }
        w.release(*conversation);
        if (to >= w.first + w.slots.size()) {
            if (!w.passHadExchanges || !w.startAgain()) {
                *conversation = SIZE_MAX; // held no more
                return false;
            }
            *conversation = 0;
        } else {
            *conversation = to;
        }
        w.hold(*conversation);
        w.next = std::max(w.next, *conversation + (w.inOneRun ? 0 : 1));
        w.prune();
    }
    return false;
}

void StreamedReplay::closed(std::size_t conversation)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->release(conversation);
    d->prune();
}

} // namespace capture
