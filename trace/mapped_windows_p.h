// SPDX-License-Identifier: MIT
// A file mapped a few windows at a time rather than whole, for a process
// without the address space for the whole (a 32-bit one, a ring of 1 GiB).
// Windows are windowBytes long and start every half of that, so any span
// of up to half a window lies wholly in one. Writers on any number of
// threads reach a span through with(); the window it needs is mapped on
// the way, in one of a few slots, and a slot's view is unmapped only once
// no writer is inside it. A file no larger than one window is mapped
// whole, once. Internal.
#ifndef TALVEN_TRACE_MAPPED_WINDOWS_H
#define TALVEN_TRACE_MAPPED_WINDOWS_H

#include <stdint.h>

#include <string>

namespace trace {

class MappedWindows {
public:
    // How views come and go: MapViewOfFile, or mmap in the tests.
    class Viewer {
    public:
        // A view of `bytes` at `offset` (a multiple of the half window);
        // null, with the reason, if there is none.
        virtual unsigned char *map(uint64_t offset, uint32_t bytes, std::string *error) = 0;
        virtual void unmap(unsigned char *view, uint32_t bytes) = 0;
        virtual void yield() = 0; // while a writer finishes inside a view

    protected:
        ~Viewer() = default;
    };

    // 8 MiB: four slots of it stay far below what a 32-bit process can
    // spare, a move comes once in 4 MiB of records, and the largest record
    // (a kept reply of 1 MiB) fits half a window.
    static const uint32_t kWindowBytes = 8u << 20;

    explicit MappedWindows(Viewer &viewer) : viewer_(viewer) {}
    MappedWindows(const MappedWindows &) = delete;
    MappedWindows &operator=(const MappedWindows &) = delete;

    // No view is mapped until a writer needs one.
    void open(uint64_t fileBytes, uint32_t windowBytes = kWindowBytes)
    {
        fileBytes_ = fileBytes;
        windowBytes_ = fileBytes <= windowBytes ? static_cast<uint32_t>(fileBytes) : windowBytes;
        step_ = fileBytes <= windowBytes ? windowBytes_ : windowBytes / 2;
    }

    // The longest span one call may reach.
    uint32_t maxSpan() const { return step_; }

    // Calls store(at), `at` the view's address of file offset `offset`,
    // valid for `bytes` (at most maxSpan()) until store returns. False,
    // with the reason, if the window cannot be mapped.
    template <typename Store>
    bool with(uint64_t offset, uint32_t bytes, Store store, std::string *error)
    {
        const uint32_t window =
            fileBytes_ <= windowBytes_ ? 0 : static_cast<uint32_t>(offset / step_);
        const uint64_t within = offset - uint64_t(window) * step_;
        Slot &slot = slots_[window % kSlots];
        for (;;) {
            // Dekker's pattern with move(): either the mover sees this
            // writer inside, or the writer sees the slot being moved.
            __atomic_add_fetch(&slot.users, 1, __ATOMIC_SEQ_CST);
            if (__atomic_load_n(&slot.window, __ATOMIC_SEQ_CST) == window) {
                const bool fits = within + bytes <= slot.bytes;
                if (fits)
                    store(slot.view + within);
                __atomic_sub_fetch(&slot.users, 1, __ATOMIC_RELEASE);
                if (!fits)
                    *error = "a span past its window of the trace file";
                return fits;
            }
            __atomic_sub_fetch(&slot.users, 1, __ATOMIC_RELEASE);
            if (!move(slot, window, error))
                return false;
        }
    }

    // Every view unmapped: no writer may be inside one.
    void close()
    {
        for (Slot &slot : slots_) {
            if (slot.view)
                viewer_.unmap(slot.view, slot.bytes);
            slot = Slot();
        }
    }

private:
    static const uint32_t kSlots = 4;
    static const uint32_t kNone = ~0u;

    struct Slot {
        uint32_t window = kNone; // the window its view holds; kNone while it moves
        uint32_t users = 0;      // writers inside the view
        unsigned char *view = nullptr;
        uint32_t bytes = 0;
    };

    // Maps `window` into its slot once the writers inside its present view
    // have left; writers of other slots go on meanwhile.
    bool move(Slot &slot, uint32_t window, std::string *error)
    {
        while (__atomic_exchange_n(&moving_, 1u, __ATOMIC_ACQUIRE))
            viewer_.yield();
        bool mapped = true;
        if (__atomic_load_n(&slot.window, __ATOMIC_ACQUIRE) != window) {
            __atomic_store_n(&slot.window, kNone, __ATOMIC_SEQ_CST);
            while (__atomic_load_n(&slot.users, __ATOMIC_SEQ_CST) != 0)
                viewer_.yield();
            if (slot.view)
                viewer_.unmap(slot.view, slot.bytes);
            const uint64_t offset = uint64_t(window) * step_;
            const uint64_t left = fileBytes_ - offset;
            slot.bytes = left < windowBytes_ ? static_cast<uint32_t>(left) : windowBytes_;
            slot.view = viewer_.map(offset, slot.bytes, error);
            mapped = slot.view != nullptr;
            if (mapped)
                __atomic_store_n(&slot.window, window, __ATOMIC_RELEASE);
        }
        __atomic_store_n(&moving_, 0u, __ATOMIC_RELEASE);
        return mapped;
    }

    Viewer &viewer_;
    uint64_t fileBytes_ = 0;
    uint32_t windowBytes_ = 0;
    uint32_t step_ = 1;
    uint32_t moving_ = 0;
    Slot slots_[kSlots];
};

} // namespace trace

#endif
