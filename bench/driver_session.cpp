// SPDX-License-Identifier: MIT
#include "driver_session.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// Loads the library, hands it pointers to this object's own trigger byte and registers, and builds
// the reply passed to each intake.
DriverSession::DriverSession(const char *libraryPath)
    : registers_(kRegisterCount), reply_(makeReply())
{
    std::string error;
    if (!library_.load(libraryPath, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    library_.entryPoints().FlashLocalRegister(&triggerByte, registers_.data(), kRegisterCount);
}

QByteArray makeReply()
{
    QByteArray reply(kReplyLength, '\0');
    // 37 is odd, so any 256 consecutive i give all 256 byte values.
    for (int i = 0; i < kReplyLength; ++i)
        reply[i] = static_cast<char>(i * 37);
    return reply;
}

} // namespace bench
