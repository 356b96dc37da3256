// SPDX-License-Identifier: MIT
// A folder of a test's own under the system's temporary folder, for the
// files a test or the program it runs writes; removed with everything in it
// when the ScratchDir goes. And what a test reads back of such a file.
#ifndef TALVEN_TESTS_SUPPORT_SCRATCH_DIR_H
#define TALVEN_TESTS_SUPPORT_SCRATCH_DIR_H

#include <string>

namespace testsupport {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();

    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    bool valid() const { return !path_.empty(); } // false if it could not be made
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole of a file's bytes; empty if it cannot be read.
std::string fileText(const std::string &path);

} // namespace testsupport

#endif
