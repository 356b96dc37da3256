// SPDX-License-Identifier: MIT
// A host of the Qt 4 era, compiled as C++98, includes the public header,
// makes and copies the records and holds a pointer to every entry point and
// to the constructor in the header's pointer types.
#include "talven_tcp.h"

#if __cplusplus != 199711L
#    error "this probe is to be compiled as C++98"
#endif

#if defined(__i386__) || defined(_M_IX86)
typedef char VarItemIs60Bytes[sizeof(VarItem) == 60 ? 1 : -1];
typedef char ComFrameIs92Bytes[sizeof(ComFrame) == 92 ? 1 : -1];
#endif

#define TALVEN_ENTRY_POINT_NAME(Name) #Name,
const char *const kEntryPointNames[] = {TALVEN_ENTRY_POINTS(TALVEN_ENTRY_POINT_NAME) 0};
#undef TALVEN_ENTRY_POINT_NAME

#define TALVEN_ENTRY_POINT_POINTER(Name) Name##Function Name##Pointer;
struct EntryPoints {
    TALVEN_ENTRY_POINTS(TALVEN_ENTRY_POINT_POINTER)
    TalvenConstructorFunction construct;
};
#undef TALVEN_ENTRY_POINT_POINTER

int32_t firstStatusWord(ComCommunicationFunction poll, DataComFunction reply)
{
    ComFrame *frame = poll();
    if (!frame)
        return 0;
    ComFrame copy(*frame);
    VarItem status = *reply(&copy.sendBytes, 0);
    return status.int6 + copy.var.int6;
}
