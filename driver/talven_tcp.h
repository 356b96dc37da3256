/* SPDX-License-Identifier: MIT */
/*
 * TALVEN_TCP: the host boundary of the scanning range finder driver.
 *
 * This is the only header a host needs. It states the records the host
 * reads at fixed byte offsets, the thirteen entry points it looks up by
 * name, and the export macro. The records hold Qt byte arrays and strings
 * by value, so host and driver must be built against the same QtCore. It
 * is valid C++98, for hosts against Qt 4.8; Qt 5's headers need C++11, so
 * a host of the Linux Qt 5 library is built as C++11 or later. The library
 * needs no QCoreApplication.
 *
 * Call order (one host thread is the normal case):
 *   1. load the library; the one driver object is built during the load;
 *   2. SetComInfo, FlashLocalRegister, RegistCallBackFuncIntf, any order,
 *      FlashLocalRegister before the first ComCommunication;
 *   3. polling loop: ComCommunication; when it returns a frame, send its
 *      sendLength bytes of sendBytes, collect the reply, DataCom. The
 *      reply is replyLength bytes or a shorter, complete error answer (the
 *      integration guide says how to tell); a reply cut by a timeout or a
 *      closed connection is a failed exchange, not handed to DataCom;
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

/* Beside each entry point its pointer type, calling convention included,
 * named after it (DataComFunction for DataCom), for a host that looks it
 * up by name (GetProcAddress, dlsym), in C++98 too; the library's build
 * checks each against decltype(&Name). */
extern "C" {

TALVEN_API int32_t TALVEN_CALL AddListOnceReadVar();
typedef int32_t(TALVEN_CALL *AddListOnceReadVarFunction)();
TALVEN_API int32_t TALVEN_CALL AddListReadVar();
typedef int32_t(TALVEN_CALL *AddListReadVarFunction)();
TALVEN_API int32_t TALVEN_CALL AddListWriteVar();
typedef int32_t(TALVEN_CALL *AddListWriteVarFunction)();
TALVEN_API ComFrame *TALVEN_CALL ComCommunication();
typedef ComFrame *(TALVEN_CALL *ComCommunicationFunction)();
/* reply: the answer collected and nothing read after it, whose bytes
 * would land in the registers past it. DataCom copies the bytes before it
 * returns; the QByteArray may be freed then. */
TALVEN_API VarItem *TALVEN_CALL DataCom(const QByteArray *reply, int32_t check);
typedef VarItem *(TALVEN_CALL *DataComFunction)(const QByteArray *reply, int32_t check);
TALVEN_API void TALVEN_CALL FlashLocalRegister(uint8_t *triggerByte, int16_t *registerArea,
                                               int32_t registerCount);
typedef void(TALVEN_CALL *FlashLocalRegisterFunction)(uint8_t *triggerByte, int16_t *registerArea,
                                                      int32_t registerCount);
TALVEN_API int32_t TALVEN_CALL GetRegisterData();
typedef int32_t(TALVEN_CALL *GetRegisterDataFunction)();
TALVEN_API int32_t TALVEN_CALL PLCAddressChangeIntef();
typedef int32_t(TALVEN_CALL *PLCAddressChangeIntefFunction)();
TALVEN_API int32_t TALVEN_CALL QueryFinishFlag();
typedef int32_t(TALVEN_CALL *QueryFinishFlagFunction)();
TALVEN_API int32_t TALVEN_CALL ReCreatReadVarList();
typedef int32_t(TALVEN_CALL *ReCreatReadVarListFunction)();
TALVEN_API void TALVEN_CALL RegistCallBackFuncIntf(TalvenHostCallback callback1,
                                                   TalvenHostCallback callback2);
typedef void(TALVEN_CALL *RegistCallBackFuncIntfFunction)(TalvenHostCallback callback1,
                                                          TalvenHostCallback callback2);
TALVEN_API void TALVEN_CALL SetComInfo(ComInfo *comInfo);
typedef void(TALVEN_CALL *SetComInfoFunction)(ComInfo *comInfo);
TALVEN_API int32_t TALVEN_CALL SetRegisterData();
typedef int32_t(TALVEN_CALL *SetRegisterDataFunction)();

} /* extern "C" */

/* The thirteen entry points by name, in the order declared above, for a host
 * that looks them up: TALVEN_ENTRY_POINTS(X) expands to X(Name) for each;
 * Name##Function is its pointer type. */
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

/* The two other exports, the constructors of the driver object, complete
 * object and base object: _ZN10TALVEN_TCPC1Ev and _ZN10TALVEN_TCPC2Ev. A
 * host need not call them (the library builds its one object during the
 * load, and no entry point uses another); one that does calls them through
 * this type, like the entry points: the object's address is the one
 * argument, on the stack on 32-bit x86 (cdecl), in a register on x86-64.
 * The object takes 124 bytes, 4-aligned, on 32-bit x86 and 184 bytes,
 * 8-aligned, on x86-64. */
typedef void(TALVEN_CALL *TalvenConstructorFunction)(void *object);

#endif /* TALVEN_TCP_H */
