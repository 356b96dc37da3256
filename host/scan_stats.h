// Figures of one scan and of a whole run.
#ifndef TALVEN_HOST_SCAN_STATS_H
#define TALVEN_HOST_SCAN_STATS_H

#include "host/failure.h"
#include "wire/reply_format.h"

#include <cstdint>
#include <map>
#include <string>

namespace host {

struct ScanFigures {
    int validSteps = 0; // steps with a distance of at least wire::kMinDistance
    uint32_t nearestMm = 0;
    uint32_t medianMm = 0;
    uint32_t farthestMm = 0;
};

ScanFigures scanFigures(const wire::Scan &scan);

class RunStats {
public:
    void addScan(double exchangeMs);
    void addFailure(FailureKind kind, const std::string &message);

    int scansDone() const { return done; }
    int scansFailed() const { return failed; }
    // The mean is over completed scans only: 6 ms over 4 scans give 1.5 ms. Before the first scan
    // it is 0.0, not a division by zero.
    double meanExchangeMs() const { return done ? totalMs / done : 0.0; }
    double worstExchangeMs() const { return worstMs; }
    // A reference to the live map, valid only as long as this object. Iteration follows the order
    // of the FailureKind values, which sets the order in the reports.
    const std::map<FailureKind, int> &failuresByKind() const { return byKind; }
    const std::string &lastFailure() const { return lastMessage; }

private:
    int done = 0;
    int failed = 0;
    double totalMs = 0;
    double worstMs = 0;
    std::map<FailureKind, int> byKind;
    std::string lastMessage;
};

} // namespace host

#endif
