// SPDX-License-Identifier: MIT
// A file that replaces another once it is whole: readers see the old file
// or the new one, never a part, and a failure at any point, or the end of
// the process, leaves the old file as it was.
//
// Where Linux can, the new file has no name until it is whole (O_TMPFILE),
// and then takes the name of a file that does not exist yet at once, or
// one of its own for the instant before it is renamed over the file it
// replaces. Where the file system refuses that, and on Windows, it is
// written under a name of its own. That name is .FILE.talven-<its own file
// number in 16 hex digits>, and the file is held while its writer lives: a
// later run removes such a file only when nobody holds it and it bears its
// own number, which no file of a user's does by chance.
#ifndef TALVEN_PLATFORM_REPLACEMENT_H
#define TALVEN_PLATFORM_REPLACEMENT_H

#include <cstdio>
#include <memory>
#include <string>

namespace platform {

class Replacement {
public:
    Replacement();
    ~Replacement(); // without commit(): nothing of it stays

    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // The new file, in the folder of `path` (links resolved: see
    // checkOutputTarget). False, with the reason, if none can be made there.
    bool create(const std::string &path, std::string *error);
    bool write(const std::string &bytes, std::string *error);
    // The new file as a stream of its own, for a writer that takes one; the
    // caller flushes it before commit() and closes it.
    std::FILE *openStream(std::string *error);
    // Puts the new file in place of `path`, whose permissions it takes.
    bool commit(std::string *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform

#endif
