#include "driver_session.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

void *lookUp(void *library, const char *name)
{
    void *entry = dlsym(library, name);
    if (!entry) {
        std::fprintf(stderr, "entry point %s not found: %s\n", name, dlerror());
        std::exit(1);
    }
    return entry;
}

} // namespace

DriverSession::DriverSession(const char *libraryPath)
    : library_(dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL)),
      registers_(kRegisterCount),
      reply_(makeReply())
{
    if (!library_) {
        std::fprintf(stderr, "cannot load %s: %s\n", libraryPath, dlerror());
        std::exit(1);
    }
    comCommunication_ = reinterpret_cast<ComFrame *(*)()>(lookUp(library_, "ComCommunication"));
    dataCom_ = reinterpret_cast<VarItem *(*)(const QByteArray *, int32_t)>(
            lookUp(library_, "DataCom"));
    const auto flashLocalRegister = reinterpret_cast<void (*)(uint8_t *, int16_t *, int32_t)>(
            lookUp(library_, "FlashLocalRegister"));
    flashLocalRegister(&triggerByte, registers_.data(), kRegisterCount);
}

DriverSession::~DriverSession()
{
    dlclose(library_);
}

QByteArray makeReply()
{
    QByteArray reply(kReplyLength, '\0');
    for (int i = 0; i < kReplyLength; ++i)
        reply[i] = static_cast<char>(i * 37);
    return reply;
}

} // namespace bench
