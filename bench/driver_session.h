// The host's side of the scan exchange, in memory: the library loaded by path
// and reached through its exported names, a trigger byte, 4096 registers and
// a reply of the length the scan request asks for.
#ifndef TALVEN_BENCH_DRIVER_SESSION_H
#define TALVEN_BENCH_DRIVER_SESSION_H

#include "talven_tcp.h"
#include "wire/scan_request.h"

#include <cstdint>
#include <vector>

namespace bench {

const int kRegisterCount = 4096;
using wire::kReplyLength;

// One pointer per entry point, named and typed as the public header
// declares it.
struct EntryPoints {
// NOLINTNEXTLINE(bugprone-macro-parentheses): Name is declared, not evaluated
#define TALVEN_ENTRY_POINT_FIELD(Name) decltype(&::Name) Name = nullptr;
    TALVEN_ENTRY_POINTS(TALVEN_ENTRY_POINT_FIELD)
#undef TALVEN_ENTRY_POINT_FIELD
};

class DriverSession {
public:
    // Loads the library or ends the process with the loader's message.
    explicit DriverSession(const char *libraryPath);
    ~DriverSession();
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    ComFrame *comCommunication() const { return entries_.ComCommunication(); }
    VarItem *dataCom() const { return entries_.DataCom(&reply_, 0); }

    uint8_t triggerByte = 0;

private:
    void *library_;
    EntryPoints entries_;
    std::vector<int16_t> registers_;
    QByteArray reply_;
};

// Every byte value, so that both signs go through the widening.
QByteArray makeReply();

} // namespace bench

#endif
