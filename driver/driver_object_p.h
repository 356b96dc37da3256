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

class TALVEN_TCP {
public:
    // Exported, and called by the host like the entry points: the object's
    // address on the stack (cdecl). MinGW would otherwise pass it in ECX.
    TALVEN_API TALVEN_CALL TALVEN_TCP();

    ComInfo *comInfo;
    QList<VarItem> varList1;
    QList<VarItem> varList2;
    QList<VarItem> varList3;
    QList<VarItem> varList4;
    QList<ComFrame> frameList; // holds the scan request while one is outstanding
    QList<DataItem> dataList;
    TalvenHostCallback callback1;
    TalvenHostCallback callback2;
    QMutex listLock;     // never taken
    QMutex registerLock; // DataCom: one hold per register or trigger write
    VarItem statusItem;  // int6 is the status word
    int32_t value1;      // 100 from construction; nothing reads or changes it
    int32_t value2;
    int32_t value3;
    int32_t value4;
    bool flag1;
    bool flag2;
};

extern TALVEN_TCP theDriver;

// Host memory, handed over by FlashLocalRegister; null from load. The
// register area and its count are in register_area.h.
extern uint8_t *triggerByte;

#endif
