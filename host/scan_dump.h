// Every decoded scan, one line each: SCAN TIMESTAMP D0 .. D760, the form of
// the simulator's truth file, so that the two can be compared.
#ifndef TALVEN_HOST_SCAN_DUMP_H
#define TALVEN_HOST_SCAN_DUMP_H

#include "wire/reply_format.h"

#include <QtCore/QFile>

#include <string>

namespace host {

class ScanDump {
public:
    bool open(const std::string &path, std::string *error);
    bool isOpen() const { return file.isOpen(); }
    void write(int scanNumber, const wire::Scan &scan);

private:
    QFile file;
};

} // namespace host

#endif
