// SPDX-License-Identifier: MIT
#include "talven-host/run_report.h"

#include <nlohmann/json.hpp>

#include <fmt/printf.h>

namespace talven_host {

namespace {

using Json = nlohmann::ordered_json;

// Turns a run's figures into text: a line per scan, a progress line, and the closing summary as
// text or JSON. The functions only format what they are given and write nothing themselves. Both
// summaries draw on the same RunSummary, which has to be filled in completely before the call.
// Figures that need a scan or an exchange are left out of the text and null in the JSON when there
// was none.
double scanRate(const RunSummary &summary)
{
    // A run that ended before the loop has 0 elapsed seconds, so the rate is 0 instead of a
    // division by zero. 50 scans in 20 s give 2.5.
    return summary.elapsedSeconds > 0 ? summary.stats.scansDone() / summary.elapsedSeconds : 0.0;
}

// Exchange times exist only once an exchange has completed.
Json exchangeMs(const host_run::RunStats &stats, double ms)
{
    // Null rather than 0, which a reader of the JSON could take for a measured time.
    return stats.scansDone() > 0 ? Json(ms) : Json(nullptr);
}

Json lastScanJson(const LastScan &last)
{
    // Scan number 0 stands for no scan taken; the other fields then hold nothing worth reporting.
    if (last.number == 0)
        return nullptr;
    const picture::ScanFigures f = picture::scanFigures(last.scan);
    return Json{{"scan", last.number},
                {"timestamp_ms", last.scan.timestamp},
                {"exchange_ms", last.exchangeMs},
                {"valid_steps", f.validSteps},
                {"steps", last.scan.distances.size()},
                {"nearest_mm", f.nearestMm},
                {"median_mm", f.medianMm},
                {"farthest_mm", f.farthestMm}};
}

Json scansSavedJson(const RunSummary &summary)
{
    // Starts as an array, so a run without saved scans gives [] and not null.
    Json saved = Json::array();
    // Each entry becomes an object with the keys scan and file, in the order the scans were saved.
    for (const auto &entry : summary.scansSaved)
        saved.push_back({{"scan", entry.first}, {"file", entry.second}});
    return saved;
}

} // namespace

std::string scanLine(int scanNumber, const host_run::ExchangeResult &result)
{
    const picture::ScanFigures f = picture::scanFigures(result.scan);
    return fmt::sprintf("scan %d: exchange %.3f ms, timestamp %u ms, %d/%lu valid steps, "
                        "nearest %u mm, median %u mm, farthest %u mm\n",
                        scanNumber, result.exchangeMs, result.scan.timestamp, f.validSteps,
                        static_cast<unsigned long>(result.scan.distances.size()), f.nearestMm,
                        f.medianMm, f.farthestMm);
}

std::string progressLine(const host_run::RunStats &stats, int scansWanted, double elapsedSeconds)
{
    const double rate = elapsedSeconds > 0 ? stats.scansDone() / elapsedSeconds : 0.0;
    // Without a count of scans the total is left out: 12 scans read as "12/50 scans" when 50 were
    // asked for, and as "12 scans" when the number is 0.
    const std::string wanted = scansWanted > 0 ? "/" + std::to_string(scansWanted) : "";
    // Begins with a carriage return and ends with an erase to the end of the line, without a
    // newline, so that each call overwrites the line before it.
    return fmt::sprintf("\r%d%s scans, %d failed, %.1f scans/s, mean exchange %.3f ms\033[K",
                        stats.scansDone(), wanted.c_str(), stats.scansFailed(), rate,
                        stats.meanExchangeMs());
}

std::string summaryText(const RunSummary &summary)
{
    const host_run::RunStats &stats = summary.stats;
    std::string text = fmt::sprintf("%s%d scans done, %d failed in %.3f s; ",
                                    summary.interrupted ? "interrupted: " : "", stats.scansDone(),
                                    stats.scansFailed(), summary.elapsedSeconds);
    // The first line was left open after "; " and is completed by either branch, each with its own
    // newline. Mean and worst are printed only when an exchange has completed.
    if (stats.scansDone() > 0)
        text += fmt::sprintf("exchange mean %.3f ms, worst %.3f ms; %.1f scans/s\n",
                             stats.meanExchangeMs(), stats.worstExchangeMs(), scanRate(summary));
    else
        text += "no exchange completed\n";
    // Every kind ends with a semicolon, the last one too, so that the latest message can follow: "
    // a 3; b 1; last: ...".
    if (stats.scansFailed() > 0) {
        text += "failures:";
        for (const auto &entry : stats.failuresByKind())
            text += fmt::sprintf(" %s %d;", host_run::failureName(entry.first), entry.second);
        text += " last: " + stats.lastFailure() + "\n";
    }
    if (!summary.endedWithCapture.empty())
        text += "ended with the replayed capture, after " + summary.endedWithCapture + "\n";
    // The text lists only the files written; those that failed were told on the console when it
    // happened, and the JSON lists both.
    for (const auto &entry : summary.filesWritten)
        text += entry.first + " written to " + entry.second + "\n";
    for (const auto &saved : summary.scansSaved)
        text += fmt::sprintf("scan %d saved as %s\n", saved.first, saved.second);
    // The library is meant never to call them: only the exception is news.
    if (summary.callback1Calls || summary.callback2Calls)
        text += fmt::sprintf("the library called the host callbacks %d and %d times\n",
                             summary.callback1Calls, summary.callback2Calls);
    return text;
}

std::string summaryJson(const RunSummary &summary)
{
    const host_run::RunStats &stats = summary.stats;
    // Made an object from the start, so that a run without failures shows {} and not null.
    Json failures = Json::object();
    for (const auto &entry : stats.failuresByKind())
        failures[host_run::failureKey(entry.first)] = entry.second;
    // The ordered JSON type keeps the keys in the order written here. The keys are there in every
    // run, with null or an empty value where there is nothing to tell, so a reader need not test
    // whether one exists.
    Json json{
        {"device", summary.device},
        {"built_in_simulator", summary.builtInSimulator},
        {"library", summary.library.empty() ? Json(nullptr) : Json(summary.library)},
        {"scans_wanted", summary.scansWanted},
        {"scans_done", stats.scansDone()},
        {"scans_failed", stats.scansFailed()},
        {"failures", failures},
        {"last_failure", stats.lastFailure()},
        {"mean_exchange_ms", exchangeMs(stats, stats.meanExchangeMs())},
        {"worst_exchange_ms", exchangeMs(stats, stats.worstExchangeMs())},
        {"scan_rate_hz", scanRate(summary)},
        {"elapsed_s", summary.elapsedSeconds},
        {"last_scan", lastScanJson(summary.last)},
        {"files_written", summary.filesWritten},
        {"files_not_written", summary.filesNotWritten},
        {"scans_saved", scansSavedJson(summary)},
        {"interrupted", summary.interrupted},
        {"ended_with_capture", !summary.endedWithCapture.empty()},
        {"callback_calls",
         {{"callback1", summary.callback1Calls}, {"callback2", summary.callback2Calls}}},
        {"exit_code", summary.exitCode},
        {"error", summary.error.empty() ? Json(nullptr) : Json(summary.error)},
    };
    // Messages carry bytes from the network and file names: never let one
    // that is not UTF-8 make the summary fail.
    return json.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace talven_host
