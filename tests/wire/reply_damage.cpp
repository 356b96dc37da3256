// SPDX-License-Identifier: MIT
#include "reply_damage.h"

#include "reference_reply.h"

namespace reply_damage {

namespace {

using wire::DecodeStatus;

std::size_t line(int index) { return static_cast<std::size_t>(wire::dataLineOffset(index)); }

// Replaces the characters of a line (without its check) and writes a
// correct check character for the new text, so that only the intended
// damage remains.
void rewriteLine(std::string *reply, std::size_t at, std::size_t chars, const std::string &text)
{
    // The old check character directly follows the replaced text, so after the replacement it sits
    // at at + text.size() even if the length changed, and the line feed is untouched. For "10" at
    // 16 the sum is 0x61, which gives 'Q' at byte 18.
    reply->replace(at, chars, text);
    (*reply)[at + text.size()] = reference::check(text);
}

// Each entry holds a name, the edit, then the expected status, message, offset and, for a device
// error, its code. The offset depends on the fault: a bad check character is reported at its own
// position, a wrong line length at the start of the line, a missing line feed where it belongs,
// and a character outside the encoding at that character.
std::vector<Damage> damageTable()
{
    // Past the total-length group, each edit keeps the reply at 2403 bytes; otherwise the length
    // message would be expected instead of the intended one. The edits that add 64 to a character
    // leave the line's sum unchanged modulo 64, so the check character still matches and only the
    // range test can catch them: 'Z' (0x5A) becomes 0x9A.
    return {
        // Total length.
        {"one byte short", [](std::string *r) { r->pop_back(); }, DecodeStatus::Invalid,
         "reply is 2402 bytes, expected 2403: it ends before the empty line that ends the scan",
         2402},
        {"cut in data line 7", [](std::string *r) { r->resize(line(6) + 10); },
         DecodeStatus::Invalid,
         "reply is 453 bytes, expected 2403: it ends inside the data line 7 of 36", 453},
        {"cut in the acknowledgement", [](std::string *r) { r->resize(18); }, DecodeStatus::Invalid,
         "reply is 18 bytes, expected 2403: it ends inside the acknowledgement status line", 18},
        {"one byte too many", [](std::string *r) { r->push_back('\n'); }, DecodeStatus::Invalid,
         "reply is 2404 bytes, expected 2403: 1 byte after the empty line that ends the scan",
         2403},
        {"empty", [](std::string *r) { r->clear(); }, DecodeStatus::Invalid,
         "reply is 0 bytes, expected 2403: it ends inside the acknowledgement echo", 0},

        // Acknowledgement echo.
        {"ack echo: other start step", [](std::string *r) { (*r)[5] = '1'; }, DecodeStatus::Invalid,
         "acknowledgement echo \"MD0001076001101\" differs from \"MD0000076001101\" at its byte 5 "
         "('1', expected '0')",
         5},
        {"ack echo: scans remaining 00", [](std::string *r) { (*r)[14] = '0'; },
         DecodeStatus::Invalid,
         "acknowledgement echo: scans-remaining field \"00\", expected \"01\" (echo "
         "\"MD0000076001100\")",
         13},
        {"ack echo: no line feed", [](std::string *r) { (*r)[15] = 'x'; }, DecodeStatus::Invalid,
         "acknowledgement echo at byte 0: 'x' at byte 15 where its line feed belongs (after 15 "
         "characters)",
         15},

        // Acknowledgement status.
        {"ack status: bad check", [](std::string *r) { (*r)[18] = 'Q'; }, DecodeStatus::Invalid,
         "acknowledgement status line: check character 'Q', expected 'P'", 18},
        {"ack status: not digits", [](std::string *r) { rewriteLine(r, 16, 2, "0A"); },
         DecodeStatus::Invalid, "acknowledgement status \"0A\" at byte 16 is not two digits", 16},
        {"ack status: 99 in the acknowledgement",
         [](std::string *r) { rewriteLine(r, 16, 2, "99"); }, DecodeStatus::Invalid,
         "acknowledgement status \"99\" (data follows) at byte 16, expected \"00\"", 16},
        {"ack status: line too short",
         [](std::string *r) {
             // Leaves "0P" before the line feed, one character fewer than the status line needs.
             r->erase(17, 1);
             // Makes up for the erased byte, so the total length stays right.
             r->push_back('\n');
         },
         DecodeStatus::Invalid,
         "acknowledgement status line at byte 16 is 2 characters long, expected 3 (2 and a check "
         "character)",
         16},
        {"ack status: error code", [](std::string *r) { rewriteLine(r, 16, 2, "10"); },
         DecodeStatus::DeviceError, "device error status \"10\" in the acknowledgement", 16, "10"},
        {"ack: no empty line", [](std::string *r) { (*r)[20] = 'M'; }, DecodeStatus::Invalid,
         "expected the empty line that ends the acknowledgement at byte 20, found 'M'", 20},

        // Scan echo.
        {"scan echo: scans remaining 01", [](std::string *r) { (*r)[21 + 14] = '1'; },
         DecodeStatus::Invalid,
         "scan echo: scans-remaining field \"01\", expected \"00\" (echo \"MD0000076001101\")", 34},
        {"scan echo: other command", [](std::string *r) { (*r)[22] = 'S'; }, DecodeStatus::Invalid,
         "scan echo \"MS0000076001100\" differs from \"MD0000076001100\" at its byte 1 ('S', "
         "expected 'D')",
         22},

        // Scan status.
        {"scan status: bad check", [](std::string *r) { (*r)[39] = 'c'; }, DecodeStatus::Invalid,
         "scan status line: check character 'c', expected 'b'", 39},
        {"scan status: 00", [](std::string *r) { rewriteLine(r, 37, 2, "00"); },
         DecodeStatus::Invalid,
         "scan status \"00\" (accepted, no data) at byte 37, expected \"99\"", 37},
        {"scan status: error code but data", [](std::string *r) { rewriteLine(r, 37, 2, "98"); },
         DecodeStatus::Invalid,
         "scan status \"98\" at byte 37 is not followed by the empty line (found 'Z' at byte 41)",
         41},
        {"scan status: not digits", [](std::string *r) { rewriteLine(r, 37, 2, "9 "); },
         DecodeStatus::Invalid, "scan status \"9 \" at byte 37 is not two digits", 37},

        // Timestamp.
        {"timestamp: bad check", [](std::string *r) { (*r)[45] = static_cast<char>((*r)[45] + 1); },
         DecodeStatus::Invalid, "timestamp line: check character '=', expected '<'", 45},
        {"timestamp: changed character", [](std::string *r) { (*r)[42] = '0'; },
         DecodeStatus::Invalid, "timestamp line: check character '<', expected '@'", 45},
        {"timestamp: outside the encoding",
         [](std::string *r) { (*r)[41] = static_cast<char>((*r)[41] + 64); }, DecodeStatus::Invalid,
         "timestamp line: character 1 is 0x9A, outside the encoding range '0'..'o'", 41},
        {"timestamp: no line feed", [](std::string *r) { (*r)[46] = '0'; }, DecodeStatus::Invalid,
         "timestamp line at byte 41: '0' at byte 46 where its line feed belongs (after 5 "
         "characters)",
         46},
        {"timestamp: five characters",
         [](std::string *r) {
             // The timestamp line now holds five characters and its check, with its line feed
             // moved from byte 46 to 47.
             r->insert(41, "0");
             r->erase(47 + 1, 1);
         },
         DecodeStatus::Invalid,
         "timestamp line at byte 41 is 6 characters long, expected 5 (4 and a check character)",
         41},

        // Data lines.
        {"data line 7: changed character", [](std::string *r) { (*r)[line(6) + 20] ^= 0x01; },
         DecodeStatus::Invalid, "", line(6) + 64},
        {"data line 36: bad check", [](std::string *r) { (*r)[line(35) + 43] = '?'; },
         DecodeStatus::Invalid, "", line(35) + 43},
        {"data line 3: 63 characters",
         [](std::string *r) {
             r->erase(line(2) + 5, 1);
             r->insert(line(3), "0");
         },
         DecodeStatus::Invalid,
         "data line 3 of 36 at byte 179 is 64 characters long, expected 65 (64 and a check "
         "character)",
         179},
        {"data line 3: 65 characters",
         [](std::string *r) {
             // Moves the line feed one place, to byte 245, which is still reported as a wrong
             // length.
             r->insert(line(2) + 5, "0");
             r->erase(line(3) + 1, 1);
         },
         DecodeStatus::Invalid,
         "data line 3 of 36 at byte 179 is 66 characters long, expected 65 (64 and a check "
         "character)",
         179},
        {"data line 3: 66 characters",
         [](std::string *r) {
             // With two extra characters the line feed is at 246, two past its place, and the
             // expected message changes from a wrong length to a missing line feed at 244.
             r->insert(line(2) + 5, "00");
             r->erase(line(3) + 2, 2);
         },
         DecodeStatus::Invalid,
         "data line 3 of 36 at byte 179: 'e' at byte 244 where its line feed belongs (after 65 "
         "characters)",
         244},
        {"data line 36: 42 characters",
         [](std::string *r) {
             // Leaves 42 data characters and the check, so the last line's feed moves from 2401 to
             // 2400.
             r->erase(line(35), 1);
             // Adds a line feed before the final one to get back to 2403 bytes.
             r->insert(r->size() - 1, "\n");
         },
         DecodeStatus::Invalid,
         "data line 36 of 36 at byte 2357 is 43 characters long, expected 44 (43 and a check "
         "character)",
         2357},
        {"data line 12: outside the encoding",
         [](std::string *r) { (*r)[line(11) + 9] = static_cast<char>((*r)[line(11) + 9] + 64); },
         DecodeStatus::Invalid, "", line(11) + 9},
        {"data line 5: CR before LF",
         [](std::string *r) {
             // The CR goes between the check character and the line feed, so it counts as a 66th
             // character of the line.
             r->insert(line(4) + 65, "\r");
             r->pop_back();
         },
         DecodeStatus::Invalid,
         "data line 5 of 36 at byte 311 is 66 characters long, expected 65 (64 and a check "
         "character)",
         311},
        {"data line 5: CR instead of LF", [](std::string *r) { (*r)[line(4) + 65] = '\r'; },
         DecodeStatus::Invalid,
         "data line 5 of 36 at byte 311: CR at byte 376 where its line feed belongs (after 65 "
         "characters)",
         376},
        {"no final empty line", [](std::string *r) { r->back() = 'x'; }, DecodeStatus::Invalid,
         "expected the empty line that ends the scan at byte 2402, found 'x'", 2402},
    };
}

} // namespace

// Builds a new string on each call, so a caller may damage its copy freely. Its 2403 bytes are 21
// of acknowledgement, 26 up to the data, 35 lines of 66, a last line of 45 and the empty line.
std::string goodReply()
{
    return reference::reply(reference::kSampleTimestamp, reference::sampleDistances());
}

// Made on first use: the tests' tables are read while statics are made.
const std::vector<Damage> &table()
{
    static const std::vector<Damage> damage = damageTable();
    return damage;
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Damage.
// Failures then show the entry's name instead of a dump of its bytes.
void PrintTo(const Damage &damage, std::ostream *out) { *out << damage.name; }

} // namespace reply_damage
