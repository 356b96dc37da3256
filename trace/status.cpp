// SPDX-License-Identifier: MIT
#include "status_p.h"

#include <cstdio>

namespace trace {

namespace {

// YYYYMMDDTHHMMSSZ of microseconds since 1970.
std::string utcStamp(uint64_t micros)
{
    const int64_t seconds = static_cast<int64_t>(micros / 1000000);
    const int64_t days = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    // Civil date from days since 1970-01-01 (the proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day),
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return text;
}

std::string numbered(const std::string &stem, int n)
{
    return n == 1 ? stem : stem + "-" + std::to_string(n);
}

} // namespace

std::string sizeText(uint64_t bytes)
{
    const char *const units[] = {" GiB", " MiB", " KiB"};
    const uint64_t sizes[] = {1024ull * 1024 * 1024, 1024 * 1024, 1024};
    for (int i = 0; i < 3; ++i)
        if (bytes >= sizes[i] && bytes % sizes[i] == 0)
            return std::to_string(bytes / sizes[i]) + units[i];
    return std::to_string(bytes) + " bytes";
}

void Status::begin(const std::string &library, const std::string &settings)
{
    stem_ =
        "TALVEN_TCP-" + utcStamp(os::loadWallMicros()) + "-pid" + std::to_string(os::processId());
    line("TALVEN_TCP trace build, process " + std::to_string(os::processId()) + ", loaded from " +
         library);
    line("settings: " + settings);
}

void Status::fellBack(const std::string &why)
{
    line("the trace goes to the user's folder: " + why);
}

void Status::tracing(const std::string &folder, const std::string &stem, uint64_t ringBytes,
                     bool replyBytes, std::initializer_list<std::string> folders)
{
    line("tracing into " + os::joinPath(folder, stem + ".trace") + " (ring of " +
         sizeText(ringBytes) + ", replies " +
         (replyBytes ? "with their bytes" : "as lengths only") + ")");
    write(stem, folders);
}

void Status::off(const std::string &why, std::initializer_list<std::string> folders)
{
    line("tracing off: " + why);
    write(stem_, folders);
}

void Status::stopped(const std::string &why, uint64_t hundredthsAfterLoad)
{
    char after[32];
    std::snprintf(after, sizeof after, "%llu.%02u s",
                  static_cast<unsigned long long>(hundredthsAfterLoad / 100),
                  static_cast<unsigned>(hundredthsAfterLoad % 100));
    const std::string text =
        std::string("tracing stopped after ") + after + ": " + why + os::lineEnd();
    if (!written_ || !file_.append(text))
        os::debugMessage(text_ + text);
}

void Status::line(const std::string &text) { text_ += text + os::lineEnd(); }

bool Status::writeIn(const std::string &folder, const std::string &stem)
{
    for (int n = 1; n <= 100; ++n) {
        std::string error;
        const os::Outcome outcome =
            file_.create(os::joinPath(folder, numbered(stem, n) + ".status.txt"), text_, &error);
        if (outcome != os::Outcome::kExists)
            return outcome == os::Outcome::kDone;
    }
    return false;
}

void Status::write(const std::string &stem, std::initializer_list<std::string> folders)
{
    for (const std::string &folder : folders)
        if (!folder.empty() && (written_ = writeIn(folder, stem)))
            return;
    std::string error;
    if (!userFolder_.empty() && os::makeFolders(userFolder_, &error) == os::Outcome::kDone &&
        (written_ = writeIn(userFolder_, stem)))
        return;
    os::debugMessage(text_);
}

} // namespace trace
