// SPDX-License-Identifier: MIT
#include "simulator/faults_p.h"

#include "wire/reply_format.h"

namespace simulator {

namespace {

// Derives the names, lists and cycle of faults from the one table kFaultModes, and works out the
// random and byte-level parts of a fault. faultName() indexes the table by the enum's value, so
// the order is checked while compiling.
constexpr bool inFaultOrder()
{
    for (std::size_t i = 0; i < kFaultModeCount; ++i)
        if (kFaultModes[i].fault != static_cast<Fault>(i))
            return false;
    return kFaultModes[0].fault == Fault::None &&
           kFaultModes[kFaultModeCount - 1].fault == Fault::Cycle;
}
static_assert(inFaultOrder(), "one entry per mode, in the order of Fault, None first, Cycle last");

} // namespace

const char *faultName(Fault fault) { return kFaultModes[static_cast<std::size_t>(fault)].name; }

std::vector<std::pair<std::string, Fault>> faultModes()
{
    std::vector<std::pair<std::string, Fault>> modes;
    for (const FaultMode &mode : kFaultModes)
        modes.emplace_back(mode.name, mode.fault);
    return modes;
}

std::vector<Fault> faultCycle()
{
    std::vector<Fault> cycle;
    // None and Cycle are left out, so that a turn of the cycle never picks Cycle again.
    for (const FaultMode &mode : kFaultModes)
        if (mode.fault != Fault::None && mode.fault != Fault::Cycle)
            cycle.push_back(mode.fault);
    return cycle;
}

std::string faultModeList()
{
    std::string list;
    // Three modes a, b and c give "a, b or c".
    for (std::size_t i = 0; i < kFaultModeCount; ++i)
        list += std::string(i == 0                     ? ""
                            : i + 1 == kFaultModeCount ? " or "
                                                       : ", ") +
                kFaultModes[i].name;
    return list;
}

std::string faultCycleSpan()
{
    const std::vector<Fault> cycle = faultCycle();
    return std::string(faultName(cycle.front())) + " .. " + faultName(cycle.back());
}

uint64_t Random::next()
{
    // The state moves by a fixed step and only a copy is mixed, so the stream depends on the seed
    // alone.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t scanRandomSeed(uint32_t seed, uint64_t scan)
{
    // The seed fills the upper 32 bits, so scan numbers below 2^32 do not collide between seeds.
    Random r((static_cast<uint64_t>(seed) << 32) ^ scan ^ 0x5CA7F417u);
    return r.next();
}

std::size_t garbleReply(std::string *reply, int position)
{
    const std::size_t offset = static_cast<std::size_t>(wire::dataCharOffset(position));
    // A character is its value + 0x30: '0' becomes '1', and 'o' (63) wraps to '0'.
    const unsigned char c = static_cast<unsigned char>((*reply)[offset]);
    (*reply)[offset] = static_cast<char>((((c - 0x30u) + 1u) & 0x3Fu) + 0x30u);
    return offset;
}

std::size_t shortLength(Random *random)
{
    // At least one byte goes out and at least one is missing.
    return static_cast<std::size_t>(random->between(1, scan::kReplyLength - 1));
}

} // namespace simulator
