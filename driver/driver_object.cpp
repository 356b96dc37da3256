// SPDX-License-Identifier: MIT
#include "driver_object_p.h"
#include "trace_hooks_p.h"

// Works only on the object it is given: a driver built on other memory
// leaves theDriver and the host memory alone.
TALVEN_TCP::TALVEN_TCP()
    : comInfo(nullptr), callback1(nullptr), callback2(nullptr), listLock(QMutex::NonRecursive),
      registerLock(QMutex::NonRecursive), value1(100), value2(0), value3(0), value4(0),
      flag1(false), flag2(false)
{
    TALVEN_TRACE(trace::constructed(this, &theDriver));
}

TALVEN_TCP theDriver;

uint8_t *triggerByte = nullptr;
int16_t *registerArea = nullptr;
int32_t registerCount = 0;
