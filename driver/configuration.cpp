// SPDX-License-Identifier: MIT
// The three calls that store what the host hands over. Plain writes, no
// lock: the host configures before its polling loop.
#include "driver_object_p.h"
#include "trace_hooks_p.h"

#include <cstring>

namespace {

void clearWord(ComInfo *record, int offset)
{
    const int32_t zero = 0;
    std::memcpy(reinterpret_cast<char *>(record) + offset, &zero, sizeof zero);
}

} // namespace

extern "C" TALVEN_API void TALVEN_CALL SetComInfo(ComInfo *comInfo)
{
    TALVEN_TRACE_CALL(SetComInfo);
    TALVEN_TRACE(traceCall.address(comInfo));
    theDriver.comInfo = comInfo;
    if (comInfo) {
        clearWord(comInfo, 52);
        clearWord(comInfo, 40);
    }
}

extern "C" TALVEN_API void TALVEN_CALL FlashLocalRegister(uint8_t *trigger, int16_t *area,
                                                          int32_t count)
{
    TALVEN_TRACE_CALL(FlashLocalRegister);
    TALVEN_TRACE(traceCall.flash(trigger, area, count));
    triggerByte = trigger;
    registerArea = area;
    registerCount = count;
}

extern "C" TALVEN_API void TALVEN_CALL RegistCallBackFuncIntf(TalvenHostCallback first,
                                                              TalvenHostCallback second)
{
    TALVEN_TRACE_CALL(RegistCallBackFuncIntf);
    TALVEN_TRACE(traceCall.callbacks(first, second));
    theDriver.callback1 = first;
    theDriver.callback2 = second;
}
