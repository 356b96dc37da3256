// SPDX-License-Identifier: MIT
// The host's side of the scan exchange, in memory: the library loaded by path
// and reached through its exported names, a trigger byte, 4096 registers and
// a reply of the length the scan request asks for.
#ifndef TALVEN_BENCH_DRIVER_SESSION_H
#define TALVEN_BENCH_DRIVER_SESSION_H

#include "loader/library_loader.h"
#include "talven_tcp.h"
#include "scan/scan_request.h"

#include <cstdint>
#include <vector>

namespace bench {

const int kRegisterCount = 4096;
using scan::kReplyLength;

class DriverSession {
public:
    // Loads the library or ends the process with the loader's message.
    explicit DriverSession(const char *libraryPath);

    ComFrame *comCommunication() const { return library_.entryPoints().ComCommunication(); }
    VarItem *dataCom() const { return library_.entryPoints().DataCom(&reply_, 0); }

    uint8_t triggerByte = 0;

private:
    loader::DriverLibrary library_;
    std::vector<int16_t> registers_;
    QByteArray reply_;
};

// Every byte value, so that both signs go through the widening.
QByteArray makeReply();

} // namespace bench

#endif
