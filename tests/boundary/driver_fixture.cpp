// SPDX-License-Identifier: MIT
#include "driver_fixture.h"

#include "driver/driver_object_p.h"

int32_t DriverTest::statusWord() const { return lib.state().driver->statusItem.int6; }

int DriverTest::frameListSize() const { return lib.state().driver->frameList.size(); }
