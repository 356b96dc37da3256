// SPDX-License-Identifier: MIT
// A trace folder where nothing can be written, as on a full disk (the file
// size limit at 0 stands in for one): tracing stays off, the host's calls
// go on, and no empty status file is left behind, there or anywhere.
#include "trace_site.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

TEST(TraceFullFolder, LeavesNoEmptyStatusFileBehind)
{
    TraceSite site;
    ASSERT_EQ(mkdir((site.folder() + "/traces").c_str(), 0755), 0);
    site.writeSettings("folder = traces\n");
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // The host's choice, not the library's: a write past the limit fails.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit nothing{0, 0};
        // Wherever the library may look for a folder of the user's, here.
        if (setrlimit(RLIMIT_FSIZE, &nothing) != 0 ||
            setenv("XDG_STATE_HOME", (site.folder() + "/state").c_str(), 1) != 0)
            _exit(3);
        _exit(site.load() && site.api().QueryFinishFlag() == 1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(site.folder())) {
        if (entry.is_regular_file()) {
            EXPECT_GT(entry.file_size(), 0u) << entry.path() << " left empty";
        }
    }
    EXPECT_TRUE(site.files(".trace", "traces").empty());
}
