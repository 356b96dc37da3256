// SPDX-License-Identifier: MIT
// One pass of the polling loop, in steps: the library offers the scan
// request and the host sends it (begin); the host collects the reply, the
// library takes it into the registers and the host reads it back out of
// them (finish); the host decodes it (decodeTakenReply). Decoding needs
// nothing of the library, so the next exchange may begin before it.
#ifndef TALVEN_HOST_EXCHANGE_H
#define TALVEN_HOST_EXCHANGE_H

#include "host_run/device_link.h"
#include "host_run/failure.h"
#include "host_run/host_memory.h"
#include "loader/library_loader.h"
#include "wire/reply_format.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>

#include <cstdint>
#include <vector>

namespace host_run {

// A reply as the registers hold it after DataCom, not yet decoded.
struct TakenReply {
    double exchangeMs = 0;      // ComCommunication to DataCom's return
    std::vector<uint8_t> bytes; // low 8 bits of the registers the reply filled
};

struct ExchangeResult {
    Failure failure;
    double exchangeMs = 0; // ComCommunication to DataCom's return
    wire::Scan scan;       // when no failure
};

class ExchangeSteps {
public:
    ExchangeSteps(const loader::EntryPoints &entries, HostMemory &memory, DeviceLink &link);

    // Trigger byte 1, ComCommunication, the frame's request sent.
    Failure begin();

    // The reply to the request begun last collected, DataCom, the trigger
    // byte back at 0, the reply read back into `taken()`.
    Failure finish();

    // Valid until the next finish; a begin leaves it alone.
    const TakenReply &taken() const { return lastTaken; }

private:
    const loader::EntryPoints &entries;
    HostMemory &memory;
    DeviceLink &link;
    QElapsedTimer clock;
    QByteArray reply; // its buffer serves every exchange
    TakenReply lastTaken;
};

ExchangeResult decodeTakenReply(const TakenReply &taken);

} // namespace host_run

#endif
