// SPDX-License-Identifier: MIT
#include "host_run/host_memory.h"

#include <algorithm>
#include <atomic>

namespace host_run {

namespace {

std::atomic<int> callback1Count{0};
std::atomic<int> callback2Count{0};

void countCallback1() { ++callback1Count; }
void countCallback2() { ++callback2Count; }

} // namespace

HostMemory::HostMemory(int registerCount) : registers(static_cast<std::size_t>(registerCount), 0) {}

void HostMemory::handOver(const loader::EntryPoints &entries)
{
    entries.SetComInfo(reinterpret_cast<ComInfo *>(comInfo));
    entries.FlashLocalRegister(&trigger, registers.data(), static_cast<int32_t>(registers.size()));
    entries.RegistCallBackFuncIntf(countCallback1, countCallback2);
}

void HostMemory::readBack(int length, std::vector<uint8_t> *bytes) const
{
    const std::size_t count =
        std::min(registers.size(), static_cast<std::size_t>(std::max(length, 0)));
    bytes->resize(count);
    // Local pointers: a byte store may alias anything, and through `this`
    // would keep the compiler from copying more than a byte at a time.
    const int16_t *const in = registers.data();
    uint8_t *const out = bytes->data();
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(in[i] & 0xFF);
}

int HostMemory::callback1Calls() { return callback1Count; }
int HostMemory::callback2Calls() { return callback2Count; }

} // namespace host_run
