/*
 * Writes one row per step of a scan, with angles and points taken from the wire geometry
 * functions. Rows go to a temporary file that replaces the target only on commit, so a failed run
 * leaves an earlier CSV intact.
 */
#include "host/csv_writer.h"

#include <QtCore/QSaveFile>

#include <cstdio>

namespace host {

bool writeScanCsv(const std::string &path, const wire::Scan &scan, const wire::Geometry &geometry,
                  std::string *error)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    file.write("step,angle_deg,distance_mm,x_mm,y_mm\n");
    // snprintf returns the length it wanted, not the length stored, and that length goes to
    // write(), so this buffer must hold the longest row.
    char line[96];
    for (std::size_t step = 0; step < scan.distances.size(); ++step) {
        const int s = static_cast<int>(step);
        const uint32_t distance = scan.distances[step];
        int length;
        const double angle = wire::stepAngleDeg(s, geometry);
        if (wire::isValidDistance(distance)) {
            const wire::Point point = wire::stepPoint(s, distance, geometry);
            length = std::snprintf(line, sizeof line, "%d,%.4f,%u,%.1f,%.1f\n", s, angle,
                                   distance, point.x, point.y);
        } else {
            length = std::snprintf(line, sizeof line, "%d,%.4f,%u,,\n", s, angle, distance);
        }
        file.write(line, length);
    }
    // Failed writes above surface here, since QSaveFile remembers them and refuses to commit.
    if (!file.commit()) {
        *error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace host
