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

void ScanDump::write(const wire::Scan &scan)
{
    QByteArray line;
    line.reserve(static_cast<int>(scan.distances.size()) * 6);
    for (std::size_t i = 0; i < scan.distances.size(); ++i) {
        if (i)
            line += ' ';
        line += QByteArray::number(scan.distances[i]);
    }
    line += '\n';
    file.write(line);
    file.flush();
}

} // namespace host
