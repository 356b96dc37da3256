// SPDX-License-Identifier: MIT
// Every decoded scan, one line each: SCAN TIMESTAMP D0 .. D760, the form of
// the simulator's truth file, so that the two can be compared.
#ifndef TALVEN_HOST_SCAN_DUMP_H
#define TALVEN_HOST_SCAN_DUMP_H

#include "wire/reply_format.h"

#include <string>

namespace talven_host {

void appendDumpLine(int scanNumber, const wire::Scan &scan, std::string *out);

} // namespace talven_host

#endif
