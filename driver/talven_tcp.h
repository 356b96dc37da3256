/* SPDX-License-Identifier: MIT */
/*
 * TALVEN_TCP: the host boundary of the scanning range finder driver.
 *
 * This is the only header a host needs. It states the records the host
 * reads at fixed byte offsets, the thirteen entry points it looks up by
 * name, and the export macro. The records hold Qt byte arrays and strings
 * by value, so host and driver must be built against the same QtCore.
 *
 * Call order (one host thread is the normal case):
 *   1. load the library; the one driver object is built during the load;
 *   2. SetComInfo, FlashLocalRegister, RegistCallBackFuncIntf, any order,
 *      FlashLocalRegister before the first ComCommunication;
 *   3. polling loop: ComCommunication; when it returns a frame, send its
 *      sendLength bytes of sendBytes, collect the reply, DataCom. The
 *      reply is replyLength bytes or a shorter error answer: the host ends
 *      collecting at a complete error answer or at its own timeout (the
 *      integration guide says how);
 *   4. unload; a library loaded again needs its settings again.
 *
 * Lifetimes: a ComFrame returned by ComCommunication is valid until the
 * next ComCommunication call or unload; the VarItem returned by DataCom is
 * the same address on every call and valid until unload. The driver keeps
 * the host's addresses (ComInfo, trigger byte, registers, callbacks) and
 * never frees them.
 *
 * Threads: configuration calls come before the polling loop; calls of
 * ComCommunication never overlap each other or DataCom. DataCom may run on
 * several threads at once over one outstanding request.
 */
#ifndef TALVEN_TCP_H
#define TALVEN_TCP_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <stdint.h>

#if defined(_WIN32)
#    define TALVEN_CALL __cdecl
#    if defined(TALVEN_TCP_BUILD)
#        define TALVEN_API __declspec(dllexport)
#    else
#        define TALVEN_API __declspec(dllimport)
#    endif
#else
#    define TALVEN_CALL
#    define TALVEN_API __attribute__((visibility("default")))
#endif

/* The records start zeroed: a constructor rather than member initialisers,
 * so that a host compiled as C++98 can include this header. Copies share
 * their strings and byte arrays in the Qt manner. */

/* A variable record; on 32-bit x86 it is 60 bytes. */
struct VarItem {
    VarItem()
        : int1(0), int2(0), int3(0), int4(0), int5(0), int6(0), int7(0), int8(0), int9(0), int10(0),
          int11(0), int12(0)
    {
    }

    int32_t int1;
    int32_t int2;
    int32_t int3;
    int32_t int4;
    int32_t int5;
    /* In the status item that DataCom returns, the status word (offset 20):
     * 0 from load, 1 after every DataCom call. */
    int32_t int6;
    QString text1;
    QString text2;
    int32_t int7;
    int32_t int8; /* the order key by which a VarItem list is ordered */
    int32_t int9;
    int32_t int10;
    int32_t int11;
    int32_t int12;
    QByteArray bytes;
};

/* One frame to send; on 32-bit x86 it is 92 bytes, its var at offset 20. */
struct ComFrame {
    ComFrame()
        : sendLength(0), replyLength(0), param1(0), param2(0), extra1(0), extra2(0), extra3(0)
    {
    }

    QByteArray sendBytes;
    int32_t sendLength;
    int32_t replyLength;
    int32_t param1;
    int32_t param2;
    VarItem var;
    int32_t extra1;
    int32_t extra2;
    int32_t extra3;
};

/* The host's communication settings, at least 56 bytes. Its layout is the
 * host's; SetComInfo clears the 32-bit words at offsets 40 and 52. */
struct ComInfo;

/* Host callbacks: stored by RegistCallBackFuncIntf and never called. */
typedef void (*TalvenHostCallback)(void);

extern "C" {

TALVEN_API int32_t TALVEN_CALL AddListOnceReadVar();
TALVEN_API int32_t TALVEN_CALL AddListReadVar();
TALVEN_API int32_t TALVEN_CALL AddListWriteVar();
TALVEN_API ComFrame *TALVEN_CALL ComCommunication();
TALVEN_API VarItem *TALVEN_CALL DataCom(const QByteArray *reply, int32_t check);
TALVEN_API void TALVEN_CALL FlashLocalRegister(uint8_t *triggerByte, int16_t *registerArea,
                                               int32_t registerCount);
TALVEN_API int32_t TALVEN_CALL GetRegisterData();
TALVEN_API int32_t TALVEN_CALL PLCAddressChangeIntef();
TALVEN_API int32_t TALVEN_CALL QueryFinishFlag();
TALVEN_API int32_t TALVEN_CALL ReCreatReadVarList();
TALVEN_API void TALVEN_CALL RegistCallBackFuncIntf(TalvenHostCallback callback1,
                                                   TalvenHostCallback callback2);
TALVEN_API void TALVEN_CALL SetComInfo(ComInfo *comInfo);
TALVEN_API int32_t TALVEN_CALL SetRegisterData();

} /* extern "C" */

/* The thirteen entry points by name, in the order declared above, for a host
 * that looks them up: TALVEN_ENTRY_POINTS(X) expands to X(Name) for each.
 * Their signatures are the declarations; take a pointer's type from them
 * (decltype(&Name) carries the calling convention). */
#define TALVEN_ENTRY_POINTS(X) \
    X(AddListOnceReadVar)      \
    X(AddListReadVar)          \
    X(AddListWriteVar)         \
    X(ComCommunication)        \
    X(DataCom)                 \
    X(FlashLocalRegister)      \
    X(GetRegisterData)         \
    X(PLCAddressChangeIntef)   \
    X(QueryFinishFlag)         \
    X(ReCreatReadVarList)      \
    X(RegistCallBackFuncIntf)  \
    X(SetComInfo)              \
    X(SetRegisterData)

#endif /* TALVEN_TCP_H */
