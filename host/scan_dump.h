// Every decoded scan's distances, one line per scan, for comparing what the
// host decoded with what the simulator sent.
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
    void write(const wire::Scan &scan);

private:
    QFile file;
};

} // namespace host

#endif
