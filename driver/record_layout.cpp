// SPDX-License-Identifier: MIT
// The host reads VarItem and ComFrame at fixed byte offsets; on the 32-bit
// target these checks pin every field. On 64-bit the fields keep their order.
#include "driver_object_p.h"

#include <cstddef>

#if defined(__GNUC__)
#    pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

#define TALVEN_AT(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "::" #field " moved")

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(QString) == 4 && sizeof(QByteArray) == 4,
              "QString and QByteArray must be one pointer wide");
static_assert(sizeof(VarItem) == 60, "VarItem must be 60 bytes");
static_assert(sizeof(ComFrame) == 92, "ComFrame must be 92 bytes");
static_assert(sizeof(DataItem) == 16, "DataItem must be 16 bytes");

TALVEN_AT(VarItem, int1, 0);
TALVEN_AT(VarItem, int2, 4);
TALVEN_AT(VarItem, int3, 8);
TALVEN_AT(VarItem, int4, 12);
TALVEN_AT(VarItem, int5, 16);
TALVEN_AT(VarItem, int6, 20);
TALVEN_AT(VarItem, text1, 24);
TALVEN_AT(VarItem, text2, 28);
TALVEN_AT(VarItem, int7, 32);
TALVEN_AT(VarItem, int8, 36);
TALVEN_AT(VarItem, int9, 40);
TALVEN_AT(VarItem, int10, 44);
TALVEN_AT(VarItem, int11, 48);
TALVEN_AT(VarItem, int12, 52);
TALVEN_AT(VarItem, bytes, 56);

TALVEN_AT(ComFrame, sendBytes, 0);
TALVEN_AT(ComFrame, sendLength, 4);
TALVEN_AT(ComFrame, replyLength, 8);
TALVEN_AT(ComFrame, param1, 12);
TALVEN_AT(ComFrame, param2, 16);
TALVEN_AT(ComFrame, var, 20);
TALVEN_AT(ComFrame, extra1, 80);
TALVEN_AT(ComFrame, extra2, 84);
TALVEN_AT(ComFrame, extra3, 88);
static_assert(offsetof(ComFrame, var) + offsetof(VarItem, bytes) == 76,
              "ComFrame::var.bytes moved");

TALVEN_AT(DataItem, int1, 0);
TALVEN_AT(DataItem, int2, 4);
TALVEN_AT(DataItem, int3, 8);
TALVEN_AT(DataItem, bytes, 12);
#endif

// A host that calls the exported constructor provides the object's memory:
// docs/integration.md states these sizes.
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(TALVEN_TCP) == 124 && alignof(TALVEN_TCP) == 4,
              "the driver object is 124 bytes, 4-aligned, on 32-bit x86");
#elif defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(TALVEN_TCP) == 184 && alignof(TALVEN_TCP) == 8,
              "the driver object is 184 bytes, 8-aligned, on x86-64");
#endif

// Every build: the fields come in the host's order.
static_assert(offsetof(VarItem, int6) < offsetof(VarItem, text1) &&
                  offsetof(VarItem, text2) < offsetof(VarItem, int7) &&
                  offsetof(VarItem, int12) < offsetof(VarItem, bytes),
              "VarItem fields out of order");
static_assert(offsetof(ComFrame, sendBytes) == 0 &&
                  offsetof(ComFrame, param2) < offsetof(ComFrame, var) &&
                  offsetof(ComFrame, var) < offsetof(ComFrame, extra1),
              "ComFrame fields out of order");
