// SPDX-License-Identifier: MIT
// The scan request and the length of the range finder's reply to it, stated
// once for the library, which offers the request, and for the tools, which
// send, answer and check it. Valid C++98, so that every tool chain of the
// library reads it too.
#ifndef TALVEN_SCAN_SCAN_REQUEST_H
#define TALVEN_SCAN_SCAN_REQUEST_H

namespace scan {

// Distance scan "MD", start step 0000, end step 0760 (761 steps), cluster
// count 01, scan interval 1, number of scans 01, then a line feed; nothing
// added, no terminating zero sent.
const char kScanRequest[] = "MD0000076001101\n";
const int kScanRequestLength = 16;
// The acknowledgement of the request and the data of the scan's 761 steps.
const int kReplyLength = 2403;

} // namespace scan

#endif
