// SPDX-License-Identifier: MIT
#include "default_library/default_library.h"

#include "platform/platform.h"

namespace default_library {

std::string defaultLibraryPath(const char *argv0)
{
    const std::string folder = platform::executableFolder(argv0);
    std::string beside = platform::pathIn(folder, TALVEN_HOST_LIBRARY_NAME);
    if (platform::isRegularFile(beside))
        return beside;
    // bin/../lib/... spelt as the prefix's own lib/...
    std::string installed =
        platform::pathIn(platform::resolvedPath(folder + "/" TALVEN_HOST_INSTALLED_LIBRARY_FOLDER),
                         TALVEN_HOST_LIBRARY_NAME);
    if (platform::isRegularFile(installed))
        return installed;
    // The build tree's library is for the build tree's host only: an
    // installed or copied host never picks up a build left on the machine.
    if (folder == platform::resolvedPath(TALVEN_HOST_BUILD_FOLDER))
        return TALVEN_HOST_BUILT_LIBRARY;
    return beside;
}

} // namespace default_library
