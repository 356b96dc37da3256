// What talven-host prints: a line per scan and the summary, as text or JSON.
#ifndef TALVEN_HOST_RUN_REPORT_H
#define TALVEN_HOST_RUN_REPORT_H

#include "host/exchange.h"
#include "host/scan_stats.h"

#include <string>

namespace host {

struct RunSummary {
    const RunStats &stats;
    double elapsedSeconds;
    bool interrupted;
    int exitCode;
    int callback1Calls;
    int callback2Calls;
};

std::string scanLine(int scanNumber, const ExchangeResult &result);
std::string progressLine(const RunStats &stats, int scansWanted, double elapsedSeconds);
std::string summaryText(const RunSummary &summary);
std::string summaryJson(const RunSummary &summary);

} // namespace host

#endif
