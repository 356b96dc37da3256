// SPDX-License-Identifier: MIT
// The frame toolbox: check values, hexadecimal digits, ordering of a
// VarItem list and a copy into the registers from register 100. Internal to
// the library; the scan exchange uses none of it. It ships in the library
// because it works on the driver's own state and records: the register
// area that FlashLocalRegister handed over, and lists of VarItem.
#ifndef TALVEN_FRAME_UTILS_H
#define TALVEN_FRAME_UTILS_H

#include "driver/register_area_p.h"

#include <QtCore/QList>

// A byte run is read only; a count of 0 reads nothing, so bytes may be null.
uint32_t CalcByteSum(const uint8_t *bytes, uint16_t count);
uint16_t CalcCrc16(const uint8_t *bytes, uint16_t count); // CRC-16/MODBUS
uint16_t CalcLrc(const uint8_t *bytes, uint16_t count);   // 1 to 256, not reduced to 8 bits
uint8_t CalcXorCheck(const uint8_t *bytes, uint16_t count);

int32_t ValueToHexChar(int32_t value);     // no range check: 16 gives 'G'
int32_t HexCharToValue(int32_t character); // no error value: '@' and below '0' give 0

void SortVarList(QList<VarItem> &list); // stable, ascending int8
void CopyDataToRegister100(const QByteArray &bytes);

#endif
