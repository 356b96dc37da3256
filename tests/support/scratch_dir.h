// A folder of a test's own under the system's temporary folder, for the
// files a test or the program it runs writes; removed with everything in it
// when the ScratchDir goes.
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

} // namespace testsupport

#endif
