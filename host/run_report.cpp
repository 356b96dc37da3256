/*
 * Formats results as strings: one line per scan, a progress line, and a closing summary as text or
 * JSON. Nothing here writes output; the text goes back to the caller as a std::string. scanLine
 * works from one exchange result, progressLine from the running totals, and the two summary forms
 * from the same RunSummary, sharing scanRate so that their rates agree.
 */
#include "host/run_report.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstdarg>
#include <cstdio>

namespace host {

namespace {

// Dividing by a double keeps the fraction: 5 scans in 2 s give 2.5. With no time elapsed the rate
// is 0.0 instead of a division by zero.
double scanRate(const RunSummary &summary)
{
    return summary.elapsedSeconds > 0 ? summary.stats.scansDone() / summary.elapsedSeconds : 0.0;
}

// The attribute has the compiler check the arguments against the pattern, as it does for printf.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char *pattern, ...)
{
    // vsnprintf cuts the result at 511 characters and still terminates it, so text of no fixed
    // length, such as the last failure message in summaryText, is appended to the string instead
    // of passing through here.
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

} // namespace

std::string scanLine(int scanNumber, const ExchangeResult &result)
{
    const ScanFigures f = scanFigures(result.scan);
    return format("scan %d: exchange %.3f ms, timestamp %u ms, %d/%zu valid steps, "
                  "nearest %u mm, median %u mm, farthest %u mm\n",
                  scanNumber, result.exchangeMs, result.scan.timestamp, f.validSteps,
                  result.scan.distances.size(), f.nearestMm, f.medianMm, f.farthestMm);
}

std::string progressLine(const RunStats &stats, int scansWanted, double elapsedSeconds)
{
    const double rate = elapsedSeconds > 0 ? stats.scansDone() / elapsedSeconds : 0.0;
    // Without a positive target the total is left out: "3/10 scans" becomes "3 scans".
    const std::string wanted = scansWanted > 0 ? "/" + std::to_string(scansWanted) : "";
    // The carriage return goes back over the previous progress line and the escape sequence clears
    // to the end of the line, so a shorter text leaves no remains of a longer one. There is no
    // newline, so whatever is printed next must supply its own.
    return format("\r%d%s scans, %d failed, %.1f scans/s, mean exchange %.3f ms\033[K",
                  stats.scansDone(), wanted.c_str(), stats.scansFailed(), rate,
                  stats.meanExchangeMs());
}

std::string summaryText(const RunSummary &summary)
{
    const RunStats &stats = summary.stats;
    std::string text = format("%s%d scans done, %d failed in %.3f s; exchange mean %.3f ms, "
                              "worst %.3f ms; %.1f scans/s\n",
                              summary.interrupted ? "interrupted: " : "", stats.scansDone(),
                              stats.scansFailed(), summary.elapsedSeconds, stats.meanExchangeMs(),
                              stats.worstExchangeMs(), scanRate(summary));
    if (stats.scansFailed() > 0) {
        text += "failures:";
        for (const auto &entry : stats.failuresByKind())
            text += format(" %s %d;", failureName(entry.first), entry.second);
        text += " last: " + stats.lastFailure() + "\n";
    }
    // One nonzero count is enough to print both, so 0 and 3 calls are still told apart.
    if (summary.callback1Calls || summary.callback2Calls) {
        text += format("the library called the host callbacks %d and %d times\n",
                       summary.callback1Calls, summary.callback2Calls);
    } else {
        text += "the library never called the host callbacks\n";
    }
    return text;
}

std::string summaryJson(const RunSummary &summary)
{
    const RunStats &stats = summary.stats;
    QJsonObject failures;
    for (const auto &entry : stats.failuresByKind())
        failures.insert(QString::fromLatin1(failureName(entry.first)), entry.second);
    QJsonObject callbacks{{"callback1", summary.callback1Calls},
                          {"callback2", summary.callback2Calls}};
    // The same keys are written for every run: without failures, "failures" is an empty object,
    // where the text form drops the line.
    QJsonObject json{
        {"scans_done", stats.scansDone()},
        {"scans_failed", stats.scansFailed()},
        {"failures", failures},
        {"last_failure", QString::fromStdString(stats.lastFailure())},
        {"mean_exchange_ms", stats.meanExchangeMs()},
        {"worst_exchange_ms", stats.worstExchangeMs()},
        {"scan_rate_hz", scanRate(summary)},
        {"elapsed_s", summary.elapsedSeconds},
        {"interrupted", summary.interrupted},
        {"callback_calls", callbacks},
        {"exit_code", summary.exitCode},
    };
    return QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace host
