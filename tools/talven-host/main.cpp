// SPDX-License-Identifier: MIT
// talven-host: loads the library, drives its polling loop against a range
// finder (or the built-in simulator) and reports the scans.
#include "cli/option_table.h"
#include "default_library/default_library.h"
#include "platform/stop_request.h"
#include "qtcompat/qt_compat.h"
#include "talven-host/options.h"
#include "talven-host/run.h"
#include "talven-host/version_text.h"
#ifdef TALVEN_HOST_VIEW
#    include "view/view_session.h"
#endif

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    talven_host::Options options;
    std::string error;
    switch (talven_host::parseOptions(argc, argv, &options, &error)) {
    case talven_host::ParseOutcome::Help:
        std::fputs(talven_host::helpText().c_str(), stdout);
        return 0;
    case talven_host::ParseOutcome::Version:
        std::fputs(talven_host::versionText(options.libraryPath.empty()
                                                ? default_library::defaultLibraryPath(argv[0])
                                                : options.libraryPath)
                       .c_str(),
                   stdout);
        return 0;
    case talven_host::ParseOutcome::Error:
        std::fputs(cli::usageErrorText("talven-host", error).c_str(), stderr);
        return host_run::exitCode(host_run::FailureKind::Usage);
    case talven_host::ParseOutcome::Run: break;
    }
    platform::catchStopSignals();

    // Pictures need fonts, not a display; the live view needs a display.
    std::unique_ptr<qtcompat::PaintingApplication> painting;
#ifdef TALVEN_HOST_VIEW
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<QCoreApplication> viewApplication;
    int refused = 0;
    const view::ViewRefused refuse = [&](const std::string &why) {
        return refused = talven_host::HostRun(options, argv[0]).refuse(why);
    };
    if (options.view && !(viewApplication = view::openViewApplication(qtArgc, qtArgv, refuse)))
        return refused;
    if (!viewApplication)
#endif
        painting.reset(new qtcompat::PaintingApplication(argv[0]));

    talven_host::HostRun run(options, argv[0]);
    return run.exec();
}
