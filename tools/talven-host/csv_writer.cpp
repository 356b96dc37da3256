// SPDX-License-Identifier: MIT
#include "talven-host/csv_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace talven_host {

namespace {

// Room for a row: two 10-digit numbers, the step's columns, a distance and
// two points of up to 9 digits before the decimal point.
constexpr std::size_t kRowRoom = 160;

template <typename Number> char *put(char *at, Number value)
{
    return std::to_chars(at, at + 24, value).ptr;
}

// As %.1f writes it, the exact binary value rounded to tenths, but from
// an integer: |value| * 10 is off the exact product by at most half its
// last place (under 2^-30 for a point within the 2^18 mm a distance
// reaches), so away from a tie it rounds as the exact product does. Near a
// tie, and for anything out of range, std::to_chars decides.
char *putTenths(char *at, double value)
{
    const double scaled = std::fabs(value) * 10;
    const double rounded = std::nearbyint(scaled);
    if (!(scaled < 1e15) || std::fabs(std::fabs(scaled - rounded) - 0.5) < 1e-6)
        return std::to_chars(at, at + 32, value, std::chars_format::fixed, 1).ptr;
    if (std::signbit(value))
        *at++ = '-';
    const auto tenths = static_cast<unsigned long long>(rounded);
    at = put(at, tenths / 10);
    *at++ = '.';
    *at++ = static_cast<char>('0' + tenths % 10);
    return at;
}

} // namespace

ScanCsv::ScanCsv(const geometry::Geometry &geometry)
{
    steps.reserve(wire::kSteps);
    for (int s = 0; s < wire::kSteps; ++s) {
        char text[48];
        char *end = put(text, s);
        *end++ = ',';
        end = std::to_chars(end, text + sizeof text, geometry::stepAngleDeg(s, geometry),
                            std::chars_format::fixed, 4)
                  .ptr;
        *end++ = ',';
        // As geometry::stepPoint works the point out: distance times cos and sin.
        const double a = geometry::stepAngleRad(s, geometry);
        steps.push_back({std::string(text, end), std::cos(a), std::sin(a)});
    }
}

std::string ScanCsv::header()
{
    return "scan,timestamp_ms,step,angle_deg,distance_mm,error_code,x_mm,y_mm\n";
}

void ScanCsv::appendRows(int scanNumber, const wire::Scan &scan, std::string *out) const
{
    char lead[24];
    char *leadEnd = put(lead, scanNumber);
    *leadEnd++ = ',';
    leadEnd = put(leadEnd, scan.timestamp);
    *leadEnd++ = ',';
    out->reserve(out->size() + scan.distances.size() * 48);
    char row[kRowRoom];
    for (std::size_t s = 0; s < scan.distances.size(); ++s) {
        const Step &step = steps[s];
        const uint32_t distance = scan.distances[s];
        char *at =
            std::copy(step.columns.begin(), step.columns.end(), std::copy(lead, leadEnd, row));
        if (wire::isValidDistance(distance)) {
            at = put(at, distance);
            *at++ = ',';
            *at++ = ',';
            at = putTenths(at, distance * step.cos);
            *at++ = ',';
            at = putTenths(at, distance * step.sin);
        } else {
            *at++ = ',';
            at = put(at, distance);
            *at++ = ',';
            *at++ = ',';
        }
        *at++ = '\n';
        out->append(row, static_cast<std::size_t>(at - row));
    }
}

} // namespace talven_host
