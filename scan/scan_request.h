// The one frame this driver offers: a distance scan over steps 0 to 760.
#ifndef TALVEN_SCAN_REQUEST_H
#define TALVEN_SCAN_REQUEST_H

#include "driver/talven_tcp.h"

namespace scan {

// "MD" start 0000, end 0760, cluster 01, interval 1, scans 01, line feed.
const char kRequest[] = "MD0000076001101\n";
const int kRequestLength = 16;
// Acknowledgement plus the data of 761 steps.
const int kReplyLength = 2403;

} // namespace scan

#endif
