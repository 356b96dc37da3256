// SPDX-License-Identifier: MIT
// The files talven-host can write, one entry each: its option and help,
// where its bytes come from and how they are made. Parsing, checking,
// opening, writing and the summary all go by this list, so that a new
// output is one entry, its formatter and its test.
#ifndef TALVEN_HOST_OUTPUT_KINDS_H
#define TALVEN_HOST_OUTPUT_KINDS_H

#include "cli/option_table.h"
#include "talven-host/output_file.h"
#include "wire/reply_format.h"

#include <functional>
#include <string>
#include <vector>

namespace talven_host {

struct Options;

// Appends one scan's text to a streamed output.
using ScanFormatter = std::function<void(int scanNumber, const wire::Scan &, std::string *out)>;

enum class OutputSource {
    EveryScan, // streamed as the run goes, scan by scan
    LastScan,  // written as a whole once the run is done
    Session,   // the packets, written by the session recorder as they go
};

struct OutputKind {
    OutputName name;
    const char *help;
    const char *defaultFile; // "" for none
    OutputSource source;
    // EveryScan: what the file starts with, and each scan's formatter.
    std::string (*header)();
    ScanFormatter (*formatter)(const Options &options);
    // LastScan: the file's bytes; false with *error saying why.
    bool (*lastScan)(const Options &options, int scanNumber, const wire::Scan &scan,
                     std::string *bytes, std::string *error);
    // Refuses a file name the output cannot be written to (the plot's
    // suffix names its type); null: any name.
    bool (*checkName)(const std::string &path, std::string *error);
    // The options that shape the file, listed after its own; null: none.
    std::vector<cli::Option<Options>> (*settings)();
};

const std::vector<OutputKind> &outputKinds();

} // namespace talven_host

#endif
