// SPDX-License-Identifier: MIT
// --dump and --csv-all as the run hands its scans over: formatted on their
// own thread, written in order, every scan handed over in the files at
// the end, however the handing over and the formatting interleave.
#include "scratch_dir.h"
#include "talven-host/csv_writer.h"
#include "talven-host/output_file.h"
#include "talven-host/scan_dump.h"
#include "talven-host/scan_streams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::fileText;
using testsupport::ScratchDir;

wire::Scan scanNumbered(int number)
{
    wire::Scan scan;
    scan.timestamp = static_cast<uint32_t>(number * 100);
    for (int s = 0; s < wire::kSteps; ++s)
        scan.distances.push_back(static_cast<uint32_t>((number * 7 + s * 13) % 5000));
    return scan;
}

TEST(ScanStreams, WriteEveryScanInOrder)
{
    ScratchDir dir;
    talven_host::OutputFile dump({"dump", "--dump", "the dump"}, dir.file("dump.txt"),
                                 platform::Writing::AsItGoes);
    talven_host::OutputFile csv({"csv_all", "--csv-all", "the CSV of every scan"},
                                dir.file("all.csv"), platform::Writing::AsItGoes);
    std::string error;
    for (talven_host::OutputFile *file : {&dump, &csv})
        ASSERT_TRUE(file->check(&error) && file->openStream(&error)) << error;
    const geometry::Geometry geometry;
    std::string expectedDump;
    std::string expectedCsv;
    int failures = 0;
    {
        const talven_host::ScanCsv rows(geometry);
        talven_host::ScanStreams streams(
            {{&dump, [](int number, const wire::Scan &scan,
                        std::string *out) { talven_host::appendDumpLine(number, scan, out); }},
             {&csv, [&rows](int number, const wire::Scan &scan,
                            std::string *out) { rows.appendRows(number, scan, out); }}},
            [&](talven_host::OutputFile &) { ++failures; });
        // More than the queue holds, so that handing over waits at times.
        for (int number = 1; number <= 5 * static_cast<int>(talven_host::ScanStreams::kQueued);
             ++number) {
            const wire::Scan scan = scanNumbered(number);
            ASSERT_TRUE(streams.take(number, scan));
            talven_host::appendDumpLine(number, scan, &expectedDump);
            talven_host::ScanCsv(geometry).appendRows(number, scan, &expectedCsv);
        }
        streams.finish();
    }
    for (talven_host::OutputFile *file : {&dump, &csv})
        ASSERT_TRUE(file->finishStream(&error)) << error;
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(fileText(dir.file("dump.txt")) == expectedDump);
    EXPECT_TRUE(fileText(dir.file("all.csv")) == expectedCsv);
}

} // namespace
