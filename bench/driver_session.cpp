#include "driver_session.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

template <typename Pointer> void lookUp(void *library, const char *name, Pointer *target)
{
    void *entry = dlsym(library, name);
    if (!entry) {
        std::fprintf(stderr, "entry point %s not found: %s\n", name, dlerror());
        std::exit(1);
    }
    *target = reinterpret_cast<Pointer>(entry);
}

} // namespace

DriverSession::DriverSession(const char *libraryPath)
    : library_(dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL)), registers_(kRegisterCount),
      reply_(makeReply())
{
    if (!library_) {
        std::fprintf(stderr, "cannot load %s: %s\n", libraryPath, dlerror());
        std::exit(1);
    }
#define TALVEN_LOOK_UP(Name) lookUp(library_, #Name, &entries_.Name);
    TALVEN_ENTRY_POINTS(TALVEN_LOOK_UP)
#undef TALVEN_LOOK_UP
    entries_.FlashLocalRegister(&triggerByte, registers_.data(), kRegisterCount);
}

DriverSession::~DriverSession() { dlclose(library_); }

QByteArray makeReply()
{
    QByteArray reply(kReplyLength, '\0');
    for (int i = 0; i < kReplyLength; ++i)
        reply[i] = static_cast<char>(i * 37);
    return reply;
}

} // namespace bench
