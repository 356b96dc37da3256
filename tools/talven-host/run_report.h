// SPDX-License-Identifier: MIT
// What talven-host prints: a line per scan and the summary, as text or JSON.
#ifndef TALVEN_HOST_RUN_REPORT_H
#define TALVEN_HOST_RUN_REPORT_H

#include "host_run/exchange.h"
#include "host_run/run_stats.h"
#include "picture/scan_stats.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace talven_host {

struct LastScan {
    int number = 0; // 0: no scan taken
    double exchangeMs = 0;
    wire::Scan scan;
};

struct RunSummary {
    std::string device; // HOST:PORT
    bool builtInSimulator = false;
    std::string library; // the file loaded; empty if none
    int scansWanted = 0; // 0: until stopped
    host_run::RunStats stats;
    LastScan last;
    double elapsedSeconds = 0;
    bool interrupted = false;
    // Set when the end of the replayed capture ended the run: what it
    // served ("its 20 exchanges").
    std::string endedWithCapture;
    int exitCode = 0;
    std::string error;                                   // what set a non-zero exit code
    std::map<std::string, std::string> filesWritten;     // "csv" -> its path
    std::map<std::string, std::string> filesNotWritten;  // "csv" -> why not
    std::vector<std::pair<int, std::string>> scansSaved; // by --view's S: scan, file
    int callback1Calls = 0;
    int callback2Calls = 0;
};

std::string scanLine(int scanNumber, const host_run::ExchangeResult &result);
std::string progressLine(const host_run::RunStats &stats, int scansWanted, double elapsedSeconds);
std::string summaryText(const RunSummary &summary);
std::string summaryJson(const RunSummary &summary);

} // namespace talven_host

#endif
