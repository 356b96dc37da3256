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
    host::Options options;
    std::string error;
    switch (host::parseOptions(argc, argv, &options, &error)) {
    case host::ParseOutcome::Help: std::fputs(host::helpText().c_str(), stdout); return 0;
    case host::ParseOutcome::Version:
        std::fputs(host::versionText(options.libraryPath.empty() ? host::defaultLibraryPath(argv[0])
                                                                 : options.libraryPath)
                       .c_str(),
                   stdout);
        return 0;
    case host::ParseOutcome::Error:
        std::fputs(cli::usageErrorText("talven-host", error).c_str(), stderr);
        return host::exitCode(host::FailureKind::Usage);
    case host::ParseOutcome::Run: break;
    }
    platform::catchStopSignals();

    // Pictures need fonts, not a display; the live view needs a display.
    std::unique_ptr<host::qtcompat::PaintingApplication> painting;
#ifdef TALVEN_HOST_VIEW
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<QGuiApplication> viewApplication;
    int refused = 0;
    const host::ViewRefused refuse = [&](const std::string &why) {
        return refused = host::HostRun(options, argv[0]).refuse(why);
    };
    if (options.view && !(viewApplication = host::openViewApplication(qtArgc, qtArgv, refuse)))
        return refused;
    if (!viewApplication)
#endif
        painting.reset(new host::qtcompat::PaintingApplication(argv[0]));

    host::HostRun run(options, argv[0]);
    return run.exec();
}
