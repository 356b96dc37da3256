// SPDX-License-Identifier: MIT
// A stand-in for the library that offers a scan request frame with the
// lengths the test asks for in MISDRIVING_SEND_LENGTH and
// MISDRIVING_REPLY_LENGTH, so that a test can see how talven-host takes a
// frame no real reply could fill.
#include "talven_tcp.h"

#include <cstdlib>

namespace {

uint8_t *trigger = nullptr;
ComFrame frame;

int32_t fromEnvironment(const char *name, int32_t fallback)
{
    const char *value = std::getenv(name);
    return value ? static_cast<int32_t>(std::strtol(value, nullptr, 10)) : fallback;
}

} // namespace

extern "C" {
int32_t AddListOnceReadVar() { return 0; }
int32_t AddListReadVar() { return 0; }
int32_t AddListWriteVar() { return 0; }
int32_t GetRegisterData() { return 1; }
int32_t PLCAddressChangeIntef() { return 0; }
int32_t QueryFinishFlag() { return 1; }
int32_t ReCreatReadVarList() { return 0; }
int32_t SetRegisterData() { return 1; }
void RegistCallBackFuncIntf(TalvenHostCallback, TalvenHostCallback) {}
void SetComInfo(ComInfo *) {}

void FlashLocalRegister(uint8_t *triggerByte, int16_t *, int32_t) { trigger = triggerByte; }

ComFrame *ComCommunication()
{
    if (!trigger || *trigger != 1)
        return nullptr;
    frame.sendBytes = QByteArray("MD0000076001101\n");
    frame.sendLength = fromEnvironment("MISDRIVING_SEND_LENGTH", 16);
    frame.replyLength = fromEnvironment("MISDRIVING_REPLY_LENGTH", 2403);
    return &frame;
}

VarItem *DataCom(const QByteArray *, int32_t)
{
    static VarItem status;
    if (trigger)
        *trigger = 0;
    status.int6 = 1;
    return &status;
}
} // extern "C"
