// SPDX-License-Identifier: MIT
// The CSV's rows hold their numbers as printf writes them (%d, %u, %.4f,
// %.1f): every distance a reply can carry, at every step of geometries
// whose angles are plain, fine, wide and tiny.
#include "talven-host/csv_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

// The expected rows, written by snprintf itself. A valid distance leaves the error column blank;
// any other value moves to that column and leaves distance, x and y blank, so both forms have
// eight fields.
std::string printfRows(int scanNumber, const wire::Scan &scan, const geometry::Geometry &geometry)
{
    std::string rows;
    char line[160];
    for (int s = 0; s < static_cast<int>(scan.distances.size()); ++s) {
        const uint32_t distance = scan.distances[static_cast<std::size_t>(s)];
        const double angle = geometry::stepAngleDeg(s, geometry);
        const geometry::Point point = geometry::stepPoint(s, distance, geometry);
        const int length =
            wire::isValidDistance(distance)
                ? std::snprintf(line, sizeof line, "%d,%u,%d,%.4f,%u,,%.1f,%.1f\n", scanNumber,
                                scan.timestamp, s, angle, distance, point.x, point.y)
                : std::snprintf(line, sizeof line, "%d,%u,%d,%.4f,,%u,,\n", scanNumber,
                                scan.timestamp, s, angle, distance);
        rows.append(line, static_cast<std::size_t>(length));
    }
    return rows;
}

// The first line where the two differ, as each has it; empty when they
// agree.
std::string firstDifference(const std::string &got, const std::string &expected)
{
    // The four-iterator form stops at the end of the shorter text, so a missing or surplus row
    // counts as a difference too.
    const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    if (at.first == got.end() && at.second == expected.end())
        return {};
    const std::size_t offset = static_cast<std::size_t>(at.first - got.begin());
    // Goes back to the start of the line that differs. For "a\nbc\n" against "a\nbd\n" the offset
    // is 3, the newline before it is at 1 and the line starts at 2, giving "bc instead of bd".
    // Without an earlier newline, npos + 1 wraps to 0. Searching from offset - 1 keeps a mismatch
    // on a newline with the line it ends.
    const std::size_t start = offset == 0 ? 0 : got.rfind('\n', offset - 1) + 1;
    const auto lineAt = [start](const std::string &text) {
        return text.substr(start, text.find('\n', start) - start);
    };
    return lineAt(got) + " instead of " + lineAt(expected);
}

struct GeometryCase {
    const char *name;
    geometry::Geometry geometry;
};

void PrintTo(const GeometryCase &c, std::ostream *out) { *out << c.name; }

class CsvRows : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(CsvRows, AreThoseOfPrintf)
{
    const geometry::Geometry &geometry = GetParam().geometry;
    const talven_host::ScanCsv csv(geometry);
    wire::Scan scan;
    // The mask itself serves as the timestamp, so every bit it lets through is set.
    scan.timestamp = wire::kTimestampMask;
    scan.distances.resize(wire::kSteps);
    // Scan after scan, each distance once, at a step that moves on.
    int number = 0;
    // Neighbouring steps differ by 337, and the modulo wraps values past kMaxDistance back to 0.
    for (uint32_t first = 0; first <= wire::kMaxDistance; first += wire::kSteps) {
        for (std::size_t s = 0; s < scan.distances.size(); ++s)
            scan.distances[s] = (first + static_cast<uint32_t>(s * 337)) % (wire::kMaxDistance + 1);
        std::string rows;
        csv.appendRows(++number, scan, &rows);
        const std::string difference = firstDifference(rows, printfRows(number, scan, geometry));
        ASSERT_TRUE(difference.empty()) << difference;
    }
}

geometry::Geometry geometryOf(double fieldOfViewDeg, int frontStep, int stepsPerRevolution)
{
    geometry::Geometry geometry;
    geometry.fieldOfViewDeg = fieldOfViewDeg;
    geometry.frontStep = frontStep;
    geometry.stepsPerRevolution = stepsPerRevolution;
    return geometry;
}

// Wide has 360 / 7 degrees a step, so step 760 stands at 38931.4286 degrees, many turns on. Tiny
// has 0.0036 degrees a step, which just uses the four decimals.
INSTANTIATE_TEST_SUITE_P(Geometries, CsvRows,
                         ::testing::Values(GeometryCase{"Default", geometry::Geometry()},
                                           GeometryCase{"Fine", geometryOf(180, 380, 1440)},
                                           GeometryCase{"Wide", geometryOf(360, 3, 7)},
                                           GeometryCase{"Tiny", geometryOf(1, 0, 100000)}),
                         [](const ::testing::TestParamInfo<GeometryCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
