/*
 * Holds the memory lent to the library and reads replies back out of it. handOver passes raw
 * addresses, so the object must stay in place while the library uses them.
 */
#include "host/host_memory.h"

#include <algorithm>
#include <atomic>

namespace host {

namespace {

// The callbacks take no context argument, so the counts are global and shared by all HostMemory
// objects.
std::atomic<int> callback1Count{0};
std::atomic<int> callback2Count{0};

void countCallback1() { ++callback1Count; }
void countCallback2() { ++callback2Count; }

} // namespace

HostMemory::HostMemory(int registerCount)
    : registers(static_cast<std::size_t>(registerCount), 0)
{
}

void HostMemory::handOver(const EntryPoints &entries)
{
    entries.setComInfo(reinterpret_cast<ComInfo *>(comInfo));
    entries.flashLocalRegister(&trigger, registers.data(), static_cast<int32_t>(registers.size()));
    entries.registCallBackFuncIntf(countCallback1, countCallback2);
}

std::vector<uint8_t> HostMemory::readBack(int length) const
{
    // A negative length becomes 0 before the cast, which would otherwise make it huge.
    const std::size_t count = std::min(registers.size(), static_cast<std::size_t>(std::max(length, 0)));
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(registers[i] & 0xFF);
    return bytes;
}

int HostMemory::callback1Calls() { return callback1Count; }
int HostMemory::callback2Calls() { return callback2Count; }

} // namespace host
