// One pass of the polling loop: the library offers the scan request, the
// host sends it and collects the reply, the library takes it into the
// registers, and the host reads the scan back out of them.
#ifndef TALVEN_HOST_EXCHANGE_H
#define TALVEN_HOST_EXCHANGE_H

#include "host/device_link.h"
#include "host/failure.h"
#include "host/host_memory.h"
#include "host/library_loader.h"
#include "wire/reply_format.h"

namespace host {

struct ExchangeResult {
    Failure failure;
    double exchangeMs = 0; // ComCommunication to DataCom's return
    wire::Scan scan;       // when no failure
};

ExchangeResult runExchange(const EntryPoints &entries, HostMemory &memory, DeviceLink &link,
                           int timeoutMs);

} // namespace host

#endif
