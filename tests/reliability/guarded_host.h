// SPDX-License-Identifier: MIT
// A host that drives the loaded library through two sets of host memory,
// each a trigger byte and a register area between guard zones, so that a
// test sees every byte the driver writes, given to it or not.
#ifndef TALVEN_TESTS_GUARDED_HOST_H
#define TALVEN_TESTS_GUARDED_HOST_H

#include "loaded_driver.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int16_t kUntouchedRegister = 0x5A5A; // never a sign-extended byte
constexpr uint8_t kUntouchedTrigger = 7;       // neither "scan" nor "done"

struct HostMemory {
    static constexpr int kGuard = 64;
    static constexpr int kRegisters = 4096;

    HostMemory();

    uint8_t *trigger() { return &triggerZone[kGuard]; }
    int16_t *registers() { return &registerZone[kGuard]; }
    // Where the guard zones were written, or empty.
    std::string guardDamage() const;

    std::vector<uint8_t> triggerZone;
    std::vector<int16_t> registerZone;
};

// Registers 0..count-1 of `reply`, sign-extended, over what was there.
struct Layer {
    const QByteArray *reply;
    int count;
};

// What a host memory holds in the end: its trigger byte and the replies
// laid into its registers, in order; every other register untouched.
struct Outcome {
    uint8_t trigger = kUntouchedTrigger;
    std::vector<Layer> layers;
};

class GuardedHost {
public:
    enum Missing : unsigned { kNone = 0, kNoTrigger = 1, kNoArea = 2 };

    void flash(HostMemory &memory, int32_t count = HostMemory::kRegisters,
               unsigned missing = kNone);
    // Sets the trigger byte and polls; records whether a frame came back.
    void poll(HostMemory &memory, uint8_t triggerValue);
    // Checks the status item: word 1, the same address on every call.
    void dataCom(const QByteArray *reply, int32_t check = 0);

    // Differences from `expected`, or empty.
    std::string mismatch(const HostMemory &memory, const Outcome &expected) const;

    LoadedDriver lib;
    HostMemory a, b;
    std::vector<bool> offered; // one entry per poll
    const VarItem *statusItem = nullptr;
};

#endif
