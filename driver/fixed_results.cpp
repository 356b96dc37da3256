// SPDX-License-Identifier: MIT
// Entry points the host runtime expects of every driver; this one has
// nothing for them to do. They read no argument and change nothing.
#include "trace_hooks_p.h"
#include "talven_tcp.h"

extern "C" {

TALVEN_API int32_t TALVEN_CALL AddListOnceReadVar()
{
    return TALVEN_TRACE_FIXED(AddListOnceReadVar, 0);
}
TALVEN_API int32_t TALVEN_CALL AddListReadVar() { return TALVEN_TRACE_FIXED(AddListReadVar, 0); }
TALVEN_API int32_t TALVEN_CALL AddListWriteVar() { return TALVEN_TRACE_FIXED(AddListWriteVar, 0); }
TALVEN_API int32_t TALVEN_CALL PLCAddressChangeIntef()
{
    return TALVEN_TRACE_FIXED(PLCAddressChangeIntef, 0);
}
TALVEN_API int32_t TALVEN_CALL ReCreatReadVarList()
{
    return TALVEN_TRACE_FIXED(ReCreatReadVarList, 0);
}
TALVEN_API int32_t TALVEN_CALL GetRegisterData() { return TALVEN_TRACE_FIXED(GetRegisterData, 1); }
TALVEN_API int32_t TALVEN_CALL SetRegisterData() { return TALVEN_TRACE_FIXED(SetRegisterData, 1); }
TALVEN_API int32_t TALVEN_CALL QueryFinishFlag() { return TALVEN_TRACE_FIXED(QueryFinishFlag, 1); }

} // extern "C"
