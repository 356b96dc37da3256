// SPDX-License-Identifier: MIT
// The outputs written as the run goes (--dump, --csv-all). A scan's text
// is formatted on a thread of its own, off the polling loop's path, and
// written in scan order by the loop's thread when it hands over the next
// scan, so that a write that blocks (a FIFO nobody reads) still gives way
// to a stop request. At most kQueued scans wait to be formatted; handing
// over one more waits for room.
#ifndef TALVEN_HOST_SCAN_STREAMS_H
#define TALVEN_HOST_SCAN_STREAMS_H

#include "talven-host/output_file.h"
#include "talven-host/output_kinds.h"
#include "wire/reply_format.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talven_host {

class ScanStreams {
public:
    static constexpr std::size_t kQueued = 16;

    // A file, open, and what it takes of each scan.
    struct Stream {
        OutputFile *file;
        ScanFormatter format;
    };

    // `failed` hears of each file whose write failed, once: it takes
    // nothing more.
    ScanStreams(std::vector<Stream> streams, std::function<void(OutputFile &)> failed);
    ~ScanStreams();

    ScanStreams(const ScanStreams &) = delete;
    ScanStreams &operator=(const ScanStreams &) = delete;

    // Hands a scan over and writes what is formatted by now; false when a
    // write failed.
    bool take(int scanNumber, const wire::Scan &scan);
    // Formats and writes the scans handed over and not yet written.
    void finish();

private:
    struct Scan {
        int number;
        wire::Scan scan;
    };
    using Text = std::vector<std::string>; // one per stream

    void formatAll();
    Text format(const Scan &scan) const;
    bool write(std::deque<Text> &texts);
    bool writeTo(OutputFile &file, const std::string &text);
    void stopFormatting();

    const std::vector<Stream> streams;
    const std::function<void(OutputFile &)> failed;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Scan> waiting;   // handed over, not yet formatted
    std::deque<Text> formatted; // not yet written
    bool closing = false;
    std::thread formatter; // last: it uses all of the above
};

} // namespace talven_host

#endif
