// The host's side of the scan exchange, in memory: the library loaded by path
// and reached through its exported names, a trigger byte, 4096 registers and
// a reply of the length the scan request asks for.
#ifndef TALVEN_BENCH_DRIVER_SESSION_H
#define TALVEN_BENCH_DRIVER_SESSION_H

#include "talven_tcp.h"

#include <cstdint>
#include <vector>

namespace bench {

const int kRegisterCount = 4096;
const int kReplyLength = 2403;

class DriverSession {
public:
    // Loads the library or ends the process with the loader's message.
    explicit DriverSession(const char *libraryPath);
    ~DriverSession();
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    ComFrame *comCommunication() const { return comCommunication_(); }
    VarItem *dataCom() const { return dataCom_(&reply_, 0); }

    uint8_t triggerByte = 0;

private:
    void *library_;
    ComFrame *(*comCommunication_)();
    VarItem *(*dataCom_)(const QByteArray *, int32_t);
    std::vector<int16_t> registers_;
    QByteArray reply_;
};

// Every byte value, so that both signs go through the widening.
QByteArray makeReply();

} // namespace bench

#endif
