// Entry points the host runtime expects of every driver; this one has
// nothing for them to do. They read no argument and change nothing.
#include "talven_tcp.h"

extern "C" {

TALVEN_API int32_t TALVEN_CALL AddListOnceReadVar() { return 0; }
TALVEN_API int32_t TALVEN_CALL AddListReadVar() { return 0; }
TALVEN_API int32_t TALVEN_CALL AddListWriteVar() { return 0; }
TALVEN_API int32_t TALVEN_CALL PLCAddressChangeIntef() { return 0; }
TALVEN_API int32_t TALVEN_CALL ReCreatReadVarList() { return 0; }
TALVEN_API int32_t TALVEN_CALL GetRegisterData() { return 1; }
TALVEN_API int32_t TALVEN_CALL SetRegisterData() { return 1; }
TALVEN_API int32_t TALVEN_CALL QueryFinishFlag() { return 1; }

} // extern "C"
