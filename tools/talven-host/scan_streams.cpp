// SPDX-License-Identifier: MIT
#include "talven-host/scan_streams.h"

#include <utility>

namespace talven_host {

// Turns scans into text on one worker thread and writes that text to the files on the caller's
// thread. take() queues a scan and writes whatever text is finished by then, so a scan's own text
// may only reach its file in a later take() or in finish(). The mutex guards the two queues and
// the closing flag, and one condition variable signals both room in the queue and work to do. The
// destructor joins the thread but writes nothing, so finish() has to come first for the last
// texts.
ScanStreams::ScanStreams(std::vector<Stream> streams, std::function<void(OutputFile &)> failed)
    : streams(std::move(streams)), failed(std::move(failed)), formatter([this] { formatAll(); })
{
}

ScanStreams::~ScanStreams() { stopFormatting(); }

bool ScanStreams::take(int scanNumber, const wire::Scan &scan)
{
    std::deque<Text> ready;
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return waiting.size() < kQueued; });
        waiting.push_back({scanNumber, scan});
        // Taking the whole queue by a swap keeps the file writes outside the lock, so a write that
        // blocks does not stop the formatter.
        ready.swap(formatted);
    }
    changed.notify_all();
    return write(ready);
}

void ScanStreams::finish()
{
    stopFormatting();
    // The thread has been joined, so formatted is read here without the lock.
    write(formatted);
}

// Whatever was handed over is formatted before the thread ends.
void ScanStreams::stopFormatting()
{
    if (!formatter.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
    formatter.join();
}

void ScanStreams::formatAll()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return !waiting.empty() || closing; });
        if (waiting.empty())
            return;
        const Scan next = std::move(waiting.front());
        waiting.pop_front();
        // Formatting runs unlocked so that take() can go on queueing meanwhile; with a single
        // formatter the scans still come out in order.
        lock.unlock();
        Text text = format(next);
        lock.lock();
        formatted.push_back(std::move(text));
        changed.notify_all();
    }
}

ScanStreams::Text ScanStreams::format(const Scan &scan) const
{
    Text text(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i)
        streams[i].format(scan.number, scan.scan, &text[i]);
    return text;
}

bool ScanStreams::write(std::deque<Text> &texts)
{
    bool written = true;
    for (const Text &text : texts) {
        // writeTo() stands before the &&, so a failure on one stream does not keep the text from
        // the others.
        for (std::size_t i = 0; i < streams.size(); ++i)
            written = writeTo(*streams[i].file, text[i]) && written;
    }
    texts.clear();
    return written;
}

bool ScanStreams::writeTo(OutputFile &file, const std::string &text)
{
    // A file that failed earlier makes this false again on each later scan, without another call
    // to failed; a file that is not wanted counts as written.
    if (!file.wanted() || file.hasFailed())
        return !file.hasFailed();
    std::string error;
    if (file.append(text, &error))
        return true;
    failed(file);
    return false;
}

} // namespace talven_host
