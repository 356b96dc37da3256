// SPDX-License-Identifier: MIT
// The one driver object and the host memory it was handed. Internal.
#ifndef TALVEN_DRIVER_OBJECT_H
#define TALVEN_DRIVER_OBJECT_H

#include "register_area_p.h"
#include "talven_tcp.h"

#include <QtCore/QList>
#include <QtCore/QMutex>

// Element of the data list; never filled by this driver.
struct DataItem {
    int32_t int1 = 0;
    int32_t int2 = 0;
    int32_t int3 = 0;
    QByteArray bytes;
};

// Every field below stays, read or not: the object's size and field order
// are those of the host runtime's driver object, which the exported
// constructor builds at an address the host sized from it.
class TALVEN_TCP {
public:
    // Exported, and called by the host like the entry points: the object's
    // address on the stack (cdecl). MinGW would otherwise pass it in ECX.
    TALVEN_API TALVEN_CALL TALVEN_TCP();

    ComInfo *comInfo;        // the host's settings, kept as SetComInfo hands them over; not read
    QList<VarItem> varList1; // the runtime's variable lists: a range finder has no variables,
    QList<VarItem> varList2; // so they stay empty (the AddList* and ReCreatReadVarList calls
    QList<VarItem> varList3; // answer without filling them)
    QList<VarItem> varList4;
    QList<ComFrame> frameList;    // holds the scan request while one is outstanding
    QList<DataItem> dataList;     // the runtime's data list, likewise never filled
    TalvenHostCallback callback1; // kept as RegistCallBackFuncIntf hands them over: this
    TalvenHostCallback callback2; // driver has nothing to call back about
    QMutex listLock;              // never taken: no call here changes the lists while another reads
    QMutex registerLock;          // DataCom: one hold per register or trigger write
    VarItem statusItem;           // int6 is the status word
    int32_t value1;               // kept at their construction values (value1 100, the
    int32_t value2;               // others 0): no call of this driver has a use for them,
    int32_t value3;               // and nothing reads or changes them
    int32_t value4;
    bool flag1; // likewise kept false from construction, never read or changed
    bool flag2;
};

extern TALVEN_TCP theDriver;

// Host memory, handed over by FlashLocalRegister; null from load. The
// register area and its count are in register_area_p.h.
extern uint8_t *triggerByte;

#endif
