// SPDX-License-Identifier: MIT
// Runs one call of the scan exchange N times for bench/callgrind.sh, which
// counts the instructions inside that entry point. One call runs before
// instrumentation starts, so that lazy binding and the frame list's first
// growth stay out of the count.
//
// usage: instruction_count idle-poll|scan-request|reply-intake N
#include "driver_session.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Call> void repeat(long calls, Call call)
{
    call();
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < calls; ++i)
        call();
    CALLGRIND_STOP_INSTRUMENTATION;
}

int usage()
{
    std::fprintf(stderr, "usage: instruction_count idle-poll|scan-request|reply-intake N\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const long calls = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (calls <= 0)
        return usage();
    const char *operation = argv[1];
    bench::DriverSession driver(TALVEN_LIBRARY_PATH);

    if (std::strcmp(operation, "idle-poll") == 0) {
        driver.triggerByte = 0;
        repeat(calls, [&] { driver.comCommunication(); });
    } else if (std::strcmp(operation, "scan-request") == 0) {
        driver.triggerByte = 1;
        repeat(calls, [&] { driver.comCommunication(); });
    } else if (std::strcmp(operation, "reply-intake") == 0) {
        driver.triggerByte = 1;
        driver.comCommunication(); // the request outstanding
        repeat(calls, [&] { driver.dataCom(); });
    } else {
        return usage();
    }
    return 0;
}
