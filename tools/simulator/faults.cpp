// SPDX-License-Identifier: MIT
#include "simulator/faults_p.h"

#include "wire/reply_format.h"

namespace simulator {

namespace {

struct FaultName {
    Fault fault;
    const char *name;
};

constexpr FaultName kFaultNames[] = {
    {Fault::None, "none"},
    {Fault::Stall, "stall"},
    {Fault::Short, "short"},
    {Fault::Garble, "garble"},
    {Fault::ErrorStatus, "error-status"},
    {Fault::Drip, "drip"},
    {Fault::Split, "split"},
    {Fault::Refuse, "refuse"},
    {Fault::Cycle, "cycle"},
};

} // namespace

bool parseFault(const std::string &name, Fault *fault)
{
    for (const FaultName &entry : kFaultNames)
        if (name == entry.name) {
            if (fault)
                *fault = entry.fault;
            return true;
        }
    return false;
}

const char *faultName(Fault fault)
{
    for (const FaultName &entry : kFaultNames)
        if (fault == entry.fault)
            return entry.name;
    return "?";
}

std::vector<std::pair<std::string, Fault>> faultModes()
{
    std::vector<std::pair<std::string, Fault>> modes;
    for (const FaultName &entry : kFaultNames)
        modes.emplace_back(entry.name, entry.fault);
    return modes;
}

uint64_t Random::next()
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t scanRandomSeed(uint32_t seed, uint64_t scan)
{
    Random r((static_cast<uint64_t>(seed) << 32) ^ scan ^ 0x5CA7F417u);
    return r.next();
}

std::size_t garbleReply(std::string *reply, int position)
{
    const std::size_t offset = static_cast<std::size_t>(wire::dataCharOffset(position));
    const unsigned char c = static_cast<unsigned char>((*reply)[offset]);
    (*reply)[offset] = static_cast<char>((((c - 0x30u) + 1u) & 0x3Fu) + 0x30u);
    return offset;
}

std::size_t shortLength(Random *random)
{
    return static_cast<std::size_t>(random->between(1, scan::kReplyLength - 1));
}

} // namespace simulator
