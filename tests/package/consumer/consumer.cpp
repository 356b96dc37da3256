// SPDX-License-Identifier: MIT
// One scan exchange through an installed TALVEN_TCP, as a host makes it:
// the library loaded by path, every entry point looked up by name.
// Prints what it checked; exit 0 when all held, 1 otherwise.
#include "talven_tcp.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// Walks a single request and reply through function pointers looked up at run time, with one
// trigger byte and one register block shared between the program and the library. The block and
// the trigger have to be handed over before a request can be asked for, and the reply is sized
// from that request. Each result goes through one checker that prints it and counts misses; a step
// whose result is needed later also ends the run at once.
int failures = 0;

void check(bool held, const char *what)
{
    std::printf("%s: %s\n", held ? "ok" : "FAILED", what);
    if (!held)
        ++failures;
}

struct Api {
// decltype never evaluates &Name, so each pointer gets its signature from the header without the
// program needing that symbol at link time.
#define TALVEN_POINTER(Name) decltype(&Name) Name##Entry;
    TALVEN_ENTRY_POINTS(TALVEN_POINTER)
#undef TALVEN_POINTER
};

} // namespace

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : TALVEN_TCP_LIBRARY_FILE;
    // RTLD_NOW resolves the library's undefined functions during loading, so a missing dependency
    // fails here and not at a later call.
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("FAILED: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    std::printf("loaded %s\n", path);

    Api api;
    bool allFound = true;
#define TALVEN_LOOKUP(Name)                                                     \
    api.Name##Entry = reinterpret_cast<decltype(&Name)>(dlsym(library, #Name)); \
    allFound = allFound && api.Name##Entry != nullptr;
    TALVEN_ENTRY_POINTS(TALVEN_LOOKUP)
#undef TALVEN_LOOKUP
    check(allFound, "all thirteen entry points found by name");
    if (!allFound)
        return 1;

    uint8_t trigger = 1;
    // Static storage starts at zero, which is what lets registers[2403] show that nothing was
    // written past the 2403 reply bytes.
    static int16_t registers[4096];
    api.FlashLocalRegisterEntry(&trigger, registers, 4096);

    const ComFrame *frame = api.ComCommunicationEntry();
    check(frame != nullptr, "a scan request is offered while the trigger byte is 1");
    if (!frame)
        return 1;
    check(frame->sendLength == 16 && frame->sendBytes == QByteArray("MD0000076001101\n"),
          "the request is the 16-byte scan command");
    check(frame->replyLength == 2403, "2403 reply bytes are asked for");

    // Bytes above 0x7F show the sign extension into the registers.
    QByteArray reply(frame->replyLength, '0');
    reply[0] = 'M';
    // 0xC8 is 200 unsigned; read as a signed byte it is 200 - 256 = -56, the value expected in
    // register 1.
    reply[1] = static_cast<char>(0xC8);
    const VarItem *status = api.DataComEntry(&reply, 0);
    check(status != nullptr && status->int6 == 1, "DataCom returns the status item, status word 1");
    check(registers[0] == 'M' && registers[1] == -56 && registers[2402] == '0' &&
              registers[2403] == 0,
          "the reply is in the registers from register 0, sign-extended");
    check(trigger == 0, "the trigger byte is cleared");
    check(api.ComCommunicationEntry() == nullptr, "nothing more is offered until the next trigger");

    dlclose(library);
    std::printf("%s\n", failures == 0 ? "scan exchange done" : "scan exchange FAILED");
    return failures == 0 ? 0 : 1;
}
