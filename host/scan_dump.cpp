/*
 * Writes scans to a text file, one line per scan, through a QFile that open must have opened
 * before write is called.
 */
#include "host/scan_dump.h"

namespace host {

bool ScanDump::open(const std::string &path, std::string *error)
{
    file.setFileName(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

void ScanDump::write(int scanNumber, const wire::Scan &scan)
{
    QByteArray line = QByteArray::number(scanNumber) + ' ' + QByteArray::number(scan.timestamp);
    // Room for a space and five digits per distance; longer numbers only make the array grow.
    line.reserve(static_cast<int>(scan.distances.size()) * 6 + 16);
    for (uint32_t distance : scan.distances)
        line += ' ' + QByteArray::number(distance);
    line += '\n';
    file.write(line);
    // Passes each line on at once instead of leaving it in QFile's buffer.
    file.flush();
}

} // namespace host
