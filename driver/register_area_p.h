// SPDX-License-Identifier: MIT
// What the frame routines of util/ use of the driver: its records (from the
// public header) and the host's register area with its count, as
// FlashLocalRegister handed them over. Internal.
#ifndef TALVEN_DRIVER_REGISTER_AREA_H
#define TALVEN_DRIVER_REGISTER_AREA_H

#include "talven_tcp.h"

// Null and 0 from load.
extern int16_t *registerArea;
extern int32_t registerCount;

#endif
