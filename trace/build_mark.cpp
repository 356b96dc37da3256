// SPDX-License-Identifier: MIT
// What tells this build from the ordinary one without a look at its export
// table, which is the same: on Linux an ELF note (name "TALVEN_TCP", type 1,
// "trace"), which the loader finds in the loaded library's program
// headers; on Windows the version resource's file description (build_mark.rc.in).
// talven-trace refuses a library so marked as the ordinary one to replay on.
#include <stdint.h>

#ifndef _WIN32
namespace {

struct Note {
    uint32_t nameBytes;
    uint32_t descriptionBytes;
    uint32_t type;
    char name[12];       // "TALVEN_TCP", padded to 4 bytes
    char description[8]; // "trace"
};

__attribute__((section(".note.talven.build"), used, aligned(4)))
const Note kBuildMark = {11, 6, 1, "TALVEN_TCP", "trace"};

} // namespace
#endif
