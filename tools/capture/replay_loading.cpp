// SPDX-License-Identifier: MIT
#include "capture/replay_loading.h"

#include "capture/capture_reader.h"
#include "capture/capture_survey_p.h"
#include "capture/device_sessions.h"
#include "capture/streamed_replay_p.h"

#include <fmt/printf.h>

namespace capture {

namespace {

// Both entry points first run the whole capture through find(), which feeds a Survey and returns a
// Found with the status, error text and file statistics. A status other than Ok ends either one
// with that error text. loadReplay() then makes further checks of its own and hands the path to a
// StreamedReplay, which opens the file again. listCapture() instead prints the totals and notes.
// The other functions here only build message text from what that first pass gathered.
std::string counted(std::size_t n, const char *thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// What one pass over the file yields. After an early return from find() only `status` and `error`
// mean anything; the rest keeps its defaults.
struct Found {
    CaptureStatus status = CaptureStatus::Ok;
    std::string error;
    CaptureStats stats;
    bool fromTrace = false;
    std::vector<Endpoint> devices; // named, or found by what they answered
};

std::string devicesText(const Survey &survey)
{
    std::string text;
    // An empty `text` marks the first device, so the comma goes before each later one and none
    // trails.
    for (const DeviceCounts &counts : survey.devices)
        text += fmt::sprintf("%s%s (%s, %s)", text.empty() ? "" : ", ", endpointText(counts.device),
                             counted(counts.streams, "stream"),
                             counted(counts.scanRequests, "scan request"));
    return text;
}

std::string ambiguity(const std::string &path, const Survey &survey)
{
    return fmt::sprintf("%s holds %zu range finders: %s; name the one to replay with "
                        "--replay-device ADDRESS:PORT (talven-host: --sim-replay-device)",
                        path, survey.devices.size(), devicesText(survey));
}

// Needs `found.stats` filled in, for both the counts and the notes.
std::string noDeviceError(const std::string &path, const DeviceFilter &device, const Found &found,
                          const Survey &survey)
{
    std::string error =
        path + ": no range finder stream in it (" +
        (device.isSet() ? "no TCP connection to " + endpointText({device.address, device.port})
                        : std::string("no TCP stream carries the scan request and its answer")) +
        fmt::sprintf("; %s, %s)", counted(found.stats.packets, "packet"),
                     counted(found.stats.streams, "TCP stream"));
    // Only where no device was named: with a count of 0 there would be no first connection to
    // offer as the example.
    if (!device.isSet() && survey.withoutData > 0)
        error += fmt::sprintf(": %s without data (refused, or connects that got no answer) "
                              "cannot show which side is the range finder; name it with "
                              "--replay-device ADDRESS:PORT (talven-host: --sim-replay-device), "
                              "such as %s, where the first went",
                              counted(survey.withoutData, "connection"),
                              endpointText(survey.firstWithoutData));
    // The callers return on this error before they gather notes, so the text has to carry them
    // itself.
    for (const std::string &note : captureNotes(path, found.stats))
        error += "; " + note;
    return error;
}

// Reads the whole capture into `survey`.
Found find(const std::string &path, const DeviceFilter &device, Survey *survey,
           const std::atomic<bool> *stop)
{
    Found found;
    std::unique_ptr<CaptureFile> file = CaptureFile::open(path, &found.error);
    if (!file) {
        // The stop may break off the wait to open a FIFO.
        const bool stopped = stop && stop->load();
        found.status = stopped ? CaptureStatus::Stopped : CaptureStatus::Unreadable;
        return found;
    }
    // Without a named device `choice.device` is an empty address and port 0; `named` is what tells
    // the two cases apart.
    DeviceChoice choice;
    choice.named = device.isSet();
    choice.device = {device.address, device.port};
    SessionFinder finder(choice, survey);
    std::string error;
    // The two failing outcomes return before either finish(), leaving the survey partial; callers
    // must not use its counts then.
    switch (file->read(&finder, stop, &error)) {
    case CaptureFile::Outcome::Read: break;
    case CaptureFile::Outcome::Unreadable:
        found.status = CaptureStatus::Unreadable;
        found.error = path + ": " + error;
        return found;
    case CaptureFile::Outcome::Stopped:
        found.status = CaptureStatus::Stopped;
        found.error = "stopped while reading " + path;
        return found;
    }
    // The finder reports to the survey, so it finishes first: whatever it still hands over must
    // arrive before the survey closes.
    finder.finish();
    survey->finish();
    found.stats = file->stats();
    found.fromTrace = file->madeFromTrace();
    // A named device is listed whether or not the capture holds it; the session count below
    // decides that.
    found.devices = choice.named ? std::vector<Endpoint>{choice.device} : finder.devicesFound();
    if (survey->sessions == 0) {
        found.status = CaptureStatus::NoDevice;
        found.error = noDeviceError(path, device, found, *survey);
    }
    return found;
}

std::string traceNote(const std::string &path)
{
    return path + " was made by talven-trace capture from a trace: its connections are made up, "
                  "so each connection the host opens goes on with the next exchange";
}

// What the replay leaves out, one line of each kind.
std::vector<std::string> leftOutNotes(const Survey &survey)
{
    std::vector<std::string> notes;
    // The count includes the one quoted: 3 of a kind give its text and "(3 like it in all)", a
    // single one just its text.
    for (const auto &entry : survey.leftOut)
        notes.push_back(entry.second.first +
                        (entry.second.count > 1
                             ? fmt::sprintf(" (%zu like it in all)", entry.second.count)
                             : std::string()));
    return notes;
}

// Why nothing can be replayed, or empty.
std::string nothingToReplay(const std::string &path, const LoadedReplay &loaded,
                            const CaptureStats &stats)
{
    // Tested first because cut packets explain the lack of exchanges better than the general
    // message below. No exchanges, no cut packets but one conversation passes both tests, so a
    // capture of a lone refusal can still be replayed.
    if (loaded.exchanges == 0 && stats.cutPackets > 0)
        return path + ": nothing to replay: every reply it holds is incomplete, " + snapNote(stats);
    if (loaded.conversations == 0)
        return path + ": nothing of the range finder's to replay: " +
               (loaded.notes.empty() ? std::string("only connects that got no answer")
                                     : loaded.notes.back());
    return {};
}

} // namespace

LoadedReplay loadReplay(const std::string &path, const DeviceFilter &device, replay::ReplayEnd end,
                        const std::atomic<bool> *stop)
{
    LoadedReplay loaded;
    Survey survey;
    const Found found = find(path, device, &survey, stop);
    loaded.status = found.status;
    loaded.error = found.error;
    if (found.status != CaptureStatus::Ok)
        return loaded;
    // Past this check an unnamed device is the only one found, which is what lets front() below
    // stand for it.
    if (survey.devices.size() > 1 && !device.isSet()) {
        loaded.status = CaptureStatus::Ambiguous;
        loaded.error = ambiguity(path, survey);
        return loaded;
    }
    loaded.fromTrace = found.fromTrace;
    loaded.notes = captureNotes(path, found.stats);
    const std::vector<std::string> leftOut = leftOutNotes(survey);
    loaded.notes.insert(loaded.notes.end(), leftOut.begin(), leftOut.end());
    if (loaded.fromTrace)
        loaded.notes.push_back(traceNote(path));
    // nothingToReplay() reads these counts and the notes, so all of them are set before the call.
    loaded.conversations = survey.conversations;
    loaded.exchanges = survey.exchanges;
    const std::string nothing = nothingToReplay(path, loaded, found.stats);
    if (!nothing.empty()) {
        loaded.status = CaptureStatus::NoDevice;
        loaded.error = nothing;
        return loaded;
    }
    DeviceChoice choice;
    choice.named = device.isSet();
    choice.device = found.devices.front();
    // Set exactly when the address comes from the survey and not from the caller.
    choice.onlyThisDevice = !choice.named;
    choice.summarize = false;
    // Constructing this starts its reader thread, so it comes after every check that can return.
    // If a host closes after 3 of 10 exchanges, InOneRun gives its next connection the 4th, while
    // AsRecorded moves on to the next recorded conversation.
    loaded.source = std::make_shared<StreamedReplay>(
        path, choice, end,
        found.fromTrace ? ReplayConnections::InOneRun : ReplayConnections::AsRecorded);
    return loaded;
}

CaptureStatus listCapture(const std::string &path, const DeviceFilter &device,
                          const std::function<void(const std::string &)> &print, std::string *error)
{
    // The survey prints while find() is still reading, so `print` may have been called even when
    // an error is returned.
    Survey survey(print);
    const Found found = find(path, device, &survey, nullptr);
    if (found.status != CaptureStatus::Ok) {
        *error = found.error;
        return found.status;
    }
    std::string listing = path + ": " + counted(found.stats.packets, "packet") + ", " +
                          counted(found.stats.streams, "TCP stream") + ", " +
                          std::to_string(survey.sessions) + " of them the range finder's\n";
    // Several devices are no error here, unlike in loadReplay(): a listing need not choose between
    // them.
    if (survey.devices.size() > 1 && !device.isSet())
        listing += "note: " + ambiguity(path, survey) + "\n";
    if (found.fromTrace)
        listing += "note: " + traceNote(path) + "\n";
    for (const std::string &note : captureNotes(path, found.stats))
        listing += "note: " + note + "\n";
    print(listing);
    return CaptureStatus::Ok;
}

} // namespace capture
