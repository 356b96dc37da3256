// SPDX-License-Identifier: MIT
#include "settings_p.h"
#include "trace/trace_format.h"

#include <cstdlib>

namespace trace {

namespace {

// Well-formed UTF-8: no stray continuation, no overlong form, no surrogate.
bool isUtf8(const std::string &text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int more = 0;
        uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (*p & 0x3F);
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

std::string trimmed(const std::string &text)
{
    const char *blank = " \t\r";
    const std::string::size_type first = text.find_first_not_of(blank);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// A value as given, quoted for a message, its control characters escaped.
std::string shown(const std::string &value)
{
    std::string text;
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            const char *digits = "0123456789abcdef";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

// "C:\Trace Files", as Explorer copies a path: taken without the quotes.
std::string unquoted(const std::string &value)
{
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
        value[value.size() - 1] == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

bool parseRingSize(const std::string &value, uint64_t *bytes)
{
    if (value.empty() || value.size() > 12 || value[0] < '0' || value[0] > '9')
        return false;
    char *end = nullptr;
    const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
    uint64_t unit = 1;
    const std::string suffix = end;
    if (suffix == "K" || suffix == "k")
        unit = 1024;
    else if (suffix == "M" || suffix == "m")
        unit = 1024 * 1024;
    else if (suffix == "G" || suffix == "g")
        unit = 1024 * 1024 * 1024;
    else if (!suffix.empty())
        return false;
    if (number > tracefile::kMaxRingBytes)
        return false;
    *bytes = number * unit;
    return *bytes >= tracefile::kMinRingBytes && *bytes <= tracefile::kMaxRingBytes &&
           *bytes % tracefile::kAlignment == 0;
}

bool applySetting(const std::string &key, const std::string &given, Settings *settings,
                  std::string *problem)
{
    const std::string value = unquoted(given);
    const std::string what = key + " = " + shown(given) + ": ";
    if (key == "folder") {
        if (value.empty()) {
            *problem = what + "must name a folder";
        } else {
            settings->folder = value;
            settings->folderGiven = true;
        }
    } else if (key == "ring_size") {
        if (!parseRingSize(value, &settings->ringBytes))
            *problem = what + "must be 64K to 1G, a number with K, M or G (or of bytes, a "
                              "multiple of 8)";
    } else if (key == "replies") {
        if (value == "bytes" || value == "lengths")
            settings->replyBytes = value == "bytes";
        else
            *problem = what + "must be bytes or lengths";
    } else {
        *problem = "unknown key \"" + shown(key) + "\" (folder, ring_size, replies)";
    }
    return problem->empty();
}

} // namespace

bool parseSettings(const std::string &text, Settings *settings, std::string *error)
{
    std::string body = text;
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0)
        body.erase(0, 3);
    if (!isUtf8(body) || body.find('\0') != std::string::npos) {
        *error = "the settings are not UTF-8 text";
        return false;
    }
    std::string seen = ",";
    std::string::size_type start = 0;
    for (int line = 1; start <= body.size(); ++line) {
        std::string::size_type end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string content = trimmed(body.substr(start, end - start));
        start = end + 1;
        if (content.empty() || content[0] == '#' || content[0] == ';')
            continue;
        const std::string::size_type equals = content.find('=');
        std::string problem;
        if (equals == std::string::npos) {
            problem = "not key = value";
        } else {
            const std::string key = trimmed(content.substr(0, equals));
            if (seen.find("," + key + ",") != std::string::npos)
                problem = key + " given twice";
            else if (applySetting(key, trimmed(content.substr(equals + 1)), settings, &problem))
                seen += key + ",";
        }
        if (!problem.empty()) {
            *error = "settings line " + std::to_string(line) + ": " + problem;
            return false;
        }
    }
    return true;
}

} // namespace trace
