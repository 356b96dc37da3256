// SPDX-License-Identifier: MIT
#include "talven-host/output_kinds.h"

#include "cli/numbers.h"
#include "picture/scan_plot.h"
#include "talven-host/csv_writer.h"
#include "talven-host/options.h"
#include "talven-host/scan_dump.h"

namespace talven_host {

namespace {

// Defines the outputs and makes their bytes from scans. Streamed outputs get a formatter, created
// once from the options and then called for each scan; outputs of the last scan get a function
// that fills the whole content in one call. The table at the end ties these functions to option
// names, help texts and default files, and the option parser builds its rows from it. The plot
// also brings a check of its file name and an option for its size.
ScanFormatter dumpFormatter(const Options &)
{
    return [](int number, const wire::Scan &scan, std::string *out) {
        appendDumpLine(number, scan, out);
    };
}

// The rows' angle texts are worked out once, for the run's geometry.
ScanFormatter csvFormatter(const Options &options)
{
    // The lambda owns its ScanCsv and keeps no reference to the options.
    return [csv = ScanCsv(options.geometry)](int number, const wire::Scan &scan, std::string *out) {
        csv.appendRows(number, scan, out);
    };
}

bool lastScanCsv(const Options &options, int number, const wire::Scan &scan, std::string *bytes,
                 std::string *)
{
    *bytes = ScanCsv::header();
    // Appends after the header, which was assigned and so replaced whatever the string held
    // before.
    ScanCsv(options.geometry).appendRows(number, scan, bytes);
    return true;
}

// Only the verdict counts here and the format is dropped. lastScanPlot() asks the same function
// again, so a suffix refused there can be refused by name alone, before there is a scan.
bool plotName(const std::string &path, std::string *error)
{
    std::string format;
    return picture::plotFormatFor(path, &format, error);
}

bool lastScanPlot(const Options &options, int number, const wire::Scan &scan, std::string *bytes,
                  std::string *error)
{
    // Worked out anew from the file name, as OutputKind has no place to keep it. If that fails,
    // nothing is drawn and the error is already set.
    std::string format;
    return picture::plotFormatFor(options.file("plot"), &format, error) &&
           picture::drawScanPlot(scan, number, options.geometry, options.plotRangeMm,
                                 options.plotSize, format, bytes, error);
}

// WIDTHxHEIGHT, a plain x between.
cli::Refused takePlotSize(Options &options, const std::string &text)
{
    // The limits come from the picture code, and the refusal below prints the same constants.
    const cli::WholeNumber width{picture::kSmallestPlot.width, picture::kLargestPlot.width};
    const cli::WholeNumber height{picture::kSmallestPlot.height, picture::kLargestPlot.height};
    // Splits at the first x: 800x600 gives 800 and 600, while 800x leaves an empty height.
    const std::size_t x = text.find('x');
    // Without an x both halves count as unreadable. The test matters for the height too, since
    // npos + 1 wraps to 0 and would read the whole text.
    const std::optional<long long> w =
        x == std::string::npos ? std::nullopt : width.read(text.substr(0, x));
    const std::optional<long long> h =
        x == std::string::npos ? std::nullopt : height.read(text.substr(x + 1));
    if (!w || !h)
        return cli::Refusal{"WIDTHxHEIGHT in pixels with a plain x, e.g. 800x600, from " +
                                std::to_string(picture::kSmallestPlot.width) + "x" +
                                std::to_string(picture::kSmallestPlot.height) + " to " +
                                std::to_string(picture::kLargestPlot.width) + "x" +
                                std::to_string(picture::kLargestPlot.height),
                            text};
    // Set only when both numbers were read, so a refused text leaves the earlier size whole.
    options.plotSize = {static_cast<int>(*w), static_cast<int>(*h)};
    return std::nullopt;
}

std::vector<cli::Option<Options>> plotSettings()
{
    return {{"--plot-size", "WIDTHxHEIGHT",
             "the plot's size in pixels, with a plain x (default 1000x1148; from 320x240 to "
             "4096x4096), the picture laid out for it; the scans that S of --view saves take it "
             "too",
             takePlotSize}};
}

// Lets a streamed output without a heading still supply a function to call in place of a null
// pointer.
std::string noHeader() { return {}; }

} // namespace

const std::vector<OutputKind> &outputKinds()
{
    // Entries are filled by position: after the source come header, formatter, lastScan, checkName
    // and settings, with nullptr where one does not apply. The order of the entries is also that
    // of their options in the table.
    static const std::vector<OutputKind> kinds = {
        {{"dump", "--dump", "the dump"},
         "write every scan as the run goes, one line each:\nSCAN TIMESTAMP D0 .. D760",
         "",
         OutputSource::EveryScan,
         noHeader,
         dumpFormatter,
         nullptr,
         nullptr,
         nullptr},
        {{"csv_all", "--csv-all", "the CSV of every scan"},
         "write every scan as CSV, as the run goes",
         "",
         OutputSource::EveryScan,
         ScanCsv::header,
         csvFormatter,
         nullptr,
         nullptr,
         nullptr},
        {{"csv", "--csv", "the CSV"},
         "write the last scan as CSV (columns below)",
         "",
         OutputSource::LastScan,
         nullptr,
         nullptr,
         lastScanCsv,
         nullptr,
         nullptr},
        {{"plot", "--plot", "the plot"},
         "draw the last scan (default scan.png); the suffix picks the type, of those listed below",
         "scan.png",
         OutputSource::LastScan,
         nullptr,
         nullptr,
         lastScanPlot,
         plotName,
         plotSettings},
        {{"capture", "--record", "the capture"},
         "write the session's packets to FILE (pcap) as they go over the wire: connects, "
         "requests, reply pieces, closes; tshark and Wireshark read it, --sim-replay replays it",
         "",
         OutputSource::Session,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         nullptr},
    };
    return kinds;
}

} // namespace talven_host
