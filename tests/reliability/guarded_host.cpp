// SPDX-License-Identifier: MIT
#include "guarded_host.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Implements the host side of the tests: it hands memory addresses to the driver, makes the calls,
// and afterwards works out what was written. Both zones are prefilled with known values, so any
// write that changes one shows up. flash, poll and dataCom act on the driver, while mismatch only
// reads and reports.
constexpr uint8_t kTriggerGuard = 0xC3;

// Going through signed char fixes the result where plain char is unsigned: byte 0x85 gives -123,
// not 133.
int16_t signExtended(char byte) { return static_cast<int16_t>(static_cast<signed char>(byte)); }

} // namespace

HostMemory::HostMemory()
    : triggerZone(2 * kGuard + 1, kTriggerGuard),
      registerZone(2 * kGuard + kRegisters, kUntouchedRegister)
{
    *trigger() = kUntouchedTrigger;
}

// Positions are relative to the real area: trigger byte -1 lies just before it, and register 4096
// is the first one past the end.
std::string HostMemory::guardDamage() const
{
    std::ostringstream out;
    for (int i = 0; i < 2 * kGuard + 1; ++i)
        if (i != kGuard && triggerZone[i] != kTriggerGuard)
            out << " trigger guard byte " << i - kGuard << ";";
    for (int i = 0; i < kGuard; ++i) {
        if (registerZone[i] != kUntouchedRegister)
            out << " register " << i - kGuard << ";";
        if (registerZone[kGuard + kRegisters + i] != kUntouchedRegister)
            out << " register " << kRegisters + i << ";";
    }
    return out.str();
}

void GuardedHost::flash(HostMemory &memory, int32_t count, unsigned missing)
{
    // A withheld address affects only what the driver is told; the memory itself stays valid, so
    // it can still be checked.
    lib.api().FlashLocalRegister(missing & kNoTrigger ? nullptr : memory.trigger(),
                                 missing & kNoArea ? nullptr : memory.registers(), count);
}

void GuardedHost::poll(HostMemory &memory, uint8_t triggerValue)
{
    *memory.trigger() = triggerValue;
    offered.push_back(lib.api().ComCommunication() != nullptr);
}

void GuardedHost::dataCom(const QByteArray *reply, int32_t check)
{
    const VarItem *status = lib.api().DataCom(reply, check);
    // This leaves dataCom only, before the null could be dereferenced; the row's remaining steps
    // still run.
    ASSERT_NE(status, nullptr);
    if (!statusItem)
        statusItem = status;
    EXPECT_EQ(status, statusItem) << "the status item moved";
    EXPECT_EQ(status->int6, 1) << "status word";
}

std::string GuardedHost::mismatch(const HostMemory &memory, const Outcome &expected) const
{
    // Layers are applied in order, so later ones win. A layer's count must not exceed its reply's
    // length or kRegisters, as neither index is checked.
    std::vector<int16_t> image(HostMemory::kRegisters, kUntouchedRegister);
    for (const Layer &layer : expected.layers)
        for (int i = 0; i < layer.count; ++i)
            image[i] = signExtended((*layer.reply)[i]);

    std::ostringstream out;
    const uint8_t trigger = memory.triggerZone[HostMemory::kGuard];
    if (trigger != expected.trigger)
        out << " trigger byte " << int(trigger) << ", expected " << int(expected.trigger) << ";";
    for (int i = 0; i < HostMemory::kRegisters; ++i)
        if (memory.registerZone[HostMemory::kGuard + i] != image[i]) {
            out << " register " << i << " is " << memory.registerZone[HostMemory::kGuard + i]
                << ", expected " << image[i] << " (first difference);";
            // One stray reply could differ in thousands of registers, so only the first is
            // reported.
            break;
        }
    out << memory.guardDamage();
    return out.str();
}
