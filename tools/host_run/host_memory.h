// SPDX-License-Identifier: MIT
// The memory a host owns and hands to the library: its communication
// settings record, the trigger byte, the register area and two callbacks.
#ifndef TALVEN_HOST_HOST_MEMORY_H
#define TALVEN_HOST_HOST_MEMORY_H

#include "loader/library_loader.h"

#include <cstdint>
#include <vector>

namespace host_run {

class HostMemory {
public:
    explicit HostMemory(int registerCount);

    // SetComInfo, FlashLocalRegister and RegistCallBackFuncIntf.
    void handOver(const loader::EntryPoints &entries);

    uint8_t &triggerByte() { return trigger; }
    int registerCount() const { return static_cast<int>(registers.size()); }

    // Low 8 bits of registers 0 .. length-1, as the host's screens read
    // them, into `bytes` (whose storage is kept from call to call).
    void readBack(int length, std::vector<uint8_t> *bytes) const;

    // How often the library called each callback (it should never).
    static int callback1Calls();
    static int callback2Calls();

private:
    // The settings record is the host's own; the library clears two words
    // of it (offsets 40 and 52) and reads nothing.
    alignas(8) uint8_t comInfo[64] = {};
    uint8_t trigger = 0;
    std::vector<int16_t> registers;
};

} // namespace host_run

#endif
