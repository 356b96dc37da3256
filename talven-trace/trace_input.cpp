/*
 * Opens a trace file in binary and hands the stream to the reader, keeping the load slot once that
 * succeeds.
 */
#include "talven-trace/trace_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tracetool {

bool TraceInput::open(const std::string &path, tracefile::TraceReader::Mode mode,
                      std::string *error)
{
    path_ = path;
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        *error = path + " is a folder; give one trace file in it";
        return false;
    }
    // Cleared first so an old value cannot pass for this failure's cause; if the open sets none,
    // ENOENT is reported.
    errno = 0;
    in_.open(path, std::ios::binary);
    if (!in_) {
        *error = "cannot read " + path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::string why;
    if (!reader_.open(in_, mode, &why)) {
        *error = path + ": " + why;
        return false;
    }
    load_ = reader_.slot(tracefile::kLoad);
    return true;
}

} // namespace tracetool
