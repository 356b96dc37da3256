#include "geometry/geometry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace wire {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool parseWhole(const std::string &text, long min, long max, int *value)
{
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9'))
        return false;
    errno = 0;
    char *end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool parseDegrees(const std::string &text, double *value)
{
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.'))
        return false;
    errno = 0;
    char *end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(parsed >= 0 && parsed <= 360))
        return false;
    *value = parsed;
    return true;
}

} // namespace

bool parseGeometry(const std::string &text, Geometry *geometry, std::string *error)
{
    Geometry parsed = *geometry;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const std::size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const std::string value =
            equals == std::string::npos ? std::string() : item.substr(equals + 1);
        if (equals == std::string::npos || key.empty()) {
            *error = "'" + item + "' is not KEY=VALUE (keys: fov, front-step, steps-per-rev)";
            return false;
        }
        if (key == "fov") {
            if (!parseDegrees(value, &parsed.fieldOfViewDeg)) {
                *error = "fov needs degrees from 0 to 360, not '" + value + "'";
                return false;
            }
        } else if (key == "front-step") {
            if (!parseWhole(value, 0, 100000, &parsed.frontStep)) {
                *error = "front-step needs a step from 0 to 100000, not '" + value + "'";
                return false;
            }
        } else if (key == "steps-per-rev") {
            if (!parseWhole(value, 1, 100000, &parsed.stepsPerRevolution)) {
                *error = "steps-per-rev needs a number from 1 to 100000, not '" + value + "'";
                return false;
            }
        } else {
            *error = "unknown key '" + key + "' (keys: fov, front-step, steps-per-rev)";
            return false;
        }
        if (comma == text.size())
            break;
        at = comma + 1;
    }
    *geometry = parsed;
    return true;
}

double stepAngleDeg(int step, const Geometry &geometry)
{
    return (step - geometry.frontStep) * 360.0 / geometry.stepsPerRevolution;
}

double stepAngleRad(int step, const Geometry &geometry)
{
    return (step - geometry.frontStep) * (2.0 * kPi) / geometry.stepsPerRevolution;
}

bool insideFieldOfView(int step, const Geometry &geometry)
{
    return std::fabs(stepAngleDeg(step, geometry)) <= geometry.fieldOfViewDeg / 2.0;
}

AngleSpan measuredSpan(int steps, const Geometry &geometry)
{
    AngleSpan span;
    span.firstDeg = std::max(stepAngleDeg(0, geometry), -geometry.fieldOfViewDeg / 2.0);
    span.lastDeg = std::min(stepAngleDeg(steps - 1, geometry), geometry.fieldOfViewDeg / 2.0);
    return span;
}

Point stepPoint(int step, double distanceMm, const Geometry &geometry)
{
    const double a = stepAngleRad(step, geometry);
    Point p;
    p.x = distanceMm * std::cos(a);
    p.y = distanceMm * std::sin(a);
    return p;
}

} // namespace wire
