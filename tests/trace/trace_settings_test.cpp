// SPDX-License-Identifier: MIT
// Settings the trace build cannot use, and where its files go. Whatever the
// settings, the library works as the ordinary build; where it can, it says
// once in a status file why it does not trace.
#include "trace_site.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace {

// Byte i is 13 * i mod 256, so both halves of the byte range occur: byte 10 is 130, which a
// register must hold as -126. A register filled without sign extension would differ there.
const QByteArray kReply = [] {
    QByteArray reply(2403, '\0');
    for (int i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<char>(i * 13);
    return reply;
}();

// A scan exchange and the fixed results, checked as the ordinary build
// answers them; empty if all held.
std::string ordinaryExchange(const EntryPoints &api)
{
    // The library is left holding the addresses of these locals when the function returns, so
    // callers unload it or end the process next, with no further exchange. A caller that wants
    // another one calls this function again, which registers new memory.
    uint8_t trigger = 0;
    std::vector<int16_t> registers(4096, 0x5A5A);
    api.FlashLocalRegister(&trigger, registers.data(), 4096);
    // The poll before the exchange shows that a frame is offered because of the trigger byte and
    // not merely because memory was registered.
    if (api.ComCommunication() != nullptr)
        return "offered a frame with the trigger byte at 0";
    // The reply must also put the trigger byte back to 0, which is how the host learns that its
    // registers are filled.
    if (!exchange(api, trigger, kReply) || trigger != 0)
        return "the exchange did not go through";
    // Cast to signed char, as plain char is unsigned on some platforms and would then give 130
    // where the register holds -126.
    for (int i = 0; i < kReply.size(); ++i)
        if (registers[i] != static_cast<signed char>(kReply[i]))
            return "register " + std::to_string(i) + " does not hold the reply";
    // Register 2403 is the first past the reply; its fill value, which no sign-extended byte can
    // equal, shows a write one too far.
    if (registers[kReply.size()] != 0x5A5A)
        return "a register past the reply was written";
    if (api.GetRegisterData() != 1 || api.AddListReadVar() != 0)
        return "a fixed result changed";
    // The outcome is a string and not an assertion because forked hosts use this too, where a
    // failed assertion would not reach the parent's test run.
    return {};
}

// One way to set up the library's folder before the load, and what must be found in it afterwards.
struct SettingsCase {
    const char *name;
    std::function<void(TraceSite &)> arrange;
    // A part of the status text, enough to tell this reason from the others.
    const char *statusSays; // nullptr: no status file at all
    bool traces;
};

// The refused rows name the line and repeat the value as given, so the text must match what
// arrange writes. Three rows are usable settings and do trace: they check the forms that are close
// to refused ones, such as 65544 bytes beside 65540, which is no multiple of 8.
const SettingsCase kCases[] = {
    {"no settings file: off, and nothing says so", [](TraceSite &) {}, nullptr, false},
    {"settings a folder, not a file",
     [](TraceSite &site) { mkdir((site.folder() + "/" + kSettingsName).c_str(), 0755); },
     "is not a regular file", false},
    {"settings too large", [](TraceSite &site) { site.writeSettings(std::string(70000, '#')); },
     "is larger than", false},
    {"unknown key", [](TraceSite &site) { site.writeSettings("ring_size = 64K\nrng = 1\n"); },
     "settings line 2: unknown key \"rng\"", false},
    {"a key twice",
     [](TraceSite &site) { site.writeSettings("replies = bytes\nreplies = lengths\n"); },
     "settings line 2: replies given twice", false},
    {"ring too small, the value echoed",
     [](TraceSite &site) { site.writeSettings("ring_size = 1K\n"); },
     "settings line 1: ring_size = 1K: must be 64K to 1G", false},
    {"ring too large", [](TraceSite &site) { site.writeSettings("ring_size = 99G\n"); },
     "settings line 1: ring_size = 99G: must be 64K to 1G", false},
    {"ring of bytes not a multiple of 8",
     [](TraceSite &site) { site.writeSettings("ring_size = 65540\n"); },
     "ring_size = 65540: must be", false},
    {"replies misspelt, control characters escaped",
     [](TraceSite &site) { site.writeSettings("replies = byte\x1b[2J\n"); },
     "settings line 1: replies = byte\\x1b[2J: must be bytes or lengths", false},
    {"folder of nothing but quotes", [](TraceSite &site) { site.writeSettings("folder = \"\"\n"); },
     "settings line 1: folder = \"\": must name a folder", false},
    {"ring of plain bytes, shown exactly",
     [](TraceSite &site) { site.writeSettings("ring_size = 65544\n"); },
     "(ring of 65544 bytes, replies with their bytes)", true},
    {"quoted folder, taken without its quotes",
     [](TraceSite &site) {
         // The folder has to be there before the load, as a missing trace folder turns tracing
         // off. In the literal the t ends the escape \xa4; a letter from a to f there would be
         // read as part of it.
         mkdir((site.folder() + "/sp\xc3\xa4ter").c_str(), 0755);
         site.writeSettings("folder = \"sp\xc3\xa4ter\"\n");
     },
     "sp\xc3\xa4ter/TALVEN_TCP-", true},
    {"not key = value", [](TraceSite &site) { site.writeSettings("trace everything\n"); },
     "settings line 1: not key = value", false},
    {"not UTF-8", [](TraceSite &site) { site.writeSettings("folder = caf\xe9\n"); }, "not UTF-8",
     false},
    {"trace folder missing",
     [](TraceSite &site) { site.writeSettings("folder = missing/traces\n"); },
     "No such file or directory", false},
    {"trace folder is a file",
     [](TraceSite &site) {
         site.writeSettings("folder = plain\n");
         // The stream is a temporary, closed at the end of this statement, so the file is complete
         // before the load.
         std::ofstream(site.folder() + "/plain") << "x";
     },
     "Not a directory", false},
    {"UTF-8 folder with a byte order mark and comments",
     [](TraceSite &site) {
         mkdir((site.folder() + "/sp\xc3\xa4ter").c_str(), 0755);
         // The three bytes in front are the UTF-8 byte order mark, and the lines end in CR LF, as
         // some Windows editors save them. The CR must not become part of the folder's name.
         site.writeSettings("\xef\xbb\xbf; site engineer\r\nfolder = sp\xc3\xa4ter\r\n\r\n");
     },
     "tracing into", true},
};

class BadSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(BadSettings, LeaveTheLibraryWorkingAsTheOrdinaryBuildAndSayWhyOnce)
{
    const SettingsCase &c = GetParam();
    TraceSite site;
    c.arrange(site);
    // The load itself has to succeed in every row: settings that cannot be used cost the trace,
    // not the library.
    ASSERT_TRUE(site.load());
    EXPECT_EQ(ordinaryExchange(site.api()), "");
    site.unload();
    std::vector<std::string> traces = site.files(".trace");
    // Files in the subfolder count too, as two rows send their trace there. In the other rows that
    // folder does not exist and must add nothing.
    for (const char *sub : {"sp\xc3\xa4ter"})
        for (const std::string &file : site.files(".trace", sub))
            traces.push_back(file);
    EXPECT_EQ(traces.size(), c.traces ? 1u : 0u);
    std::vector<std::string> statuses = site.files(".status.txt");
    for (const std::string &file : site.files(".status.txt", "sp\xc3\xa4ter"))
        statuses.push_back(file);
    // Returns here because there is no status file whose text could be compared.
    if (!c.statusSays) {
        EXPECT_TRUE(statuses.empty());
        return;
    }
    // Exactly one file, however many calls were made; it also guards front() below against an
    // empty list.
    ASSERT_EQ(statuses.size(), 1u);
    const std::string status = fileText(statuses.front());
    EXPECT_NE(status.find(c.statusSays), std::string::npos) << status;
}

// A failure names its case, not the case's bytes.
void PrintTo(const SettingsCase &c, std::ostream *out) { *out << c.name; }

// GoogleTest takes only letters, digits and underscores in a parameter's name, so everything else
// becomes an underscore: "a key twice" gives "a_key_twice". Two cases must not come out the same
// after that.
std::string caseName(const ::testing::TestParamInfo<SettingsCase> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Site, BadSettings, ::testing::ValuesIn(kCases), caseName);

// A folder the host may not write: as root, which writes anywhere, the
// host runs as nobody.
TEST(TraceSettings, AReadOnlyTraceFolderLeavesTheLibraryWorkingAndTheStatusBesideIt)
{
    TraceSite site;
    const std::string readOnly = site.folder() + "/ro";
    // Mode 0555 can be entered and listed but not written.
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
    // Open to everyone, so that the host can still create its status file beside the library after
    // it has given up root.
    ASSERT_EQ(chmod(site.folder().c_str(), 0777), 0);
    site.writeSettings("folder = ro\n");
    // Giving up root cannot be taken back, so it happens in a child; the test process keeps its
    // rights for the checks and the clean-up.
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        // _exit skips the destructors and exit handlers inherited from the test process, which
        // would otherwise run twice. Code 3 means that root could not be given up, 4 that the
        // library did not work.
        _exit(site.load() && ordinaryExchange(site.api()).empty() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(site.files(".trace", "ro").empty());
    const std::string text = fileText(site.onlyFile(".status.txt"));
    EXPECT_NE(text.find("tracing off: cannot create " + readOnly), std::string::npos) << text;
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
}

// The lines docs/tracing.md gives, and nothing else.
TEST(TraceStatus, NamesTheProcessTheLibraryItsSettingsAndWhereTheTraceGoes)
{
    TraceSite site;
    site.writeSettings("ring_size = 1M\nreplies = lengths\n");
    ASSERT_TRUE(site.load());
    EXPECT_EQ(ordinaryExchange(site.api()), "");
    site.unload();
    // The whole text is compared, so an added line fails too. The process number is this one's, as
    // the library is loaded without a fork, and with no folder in the settings the trace lies
    // beside the library.
    EXPECT_EQ(fileText(site.onlyFile(".status.txt")),
              "TALVEN_TCP trace build, process " + std::to_string(getpid()) + ", loaded from " +
                  site.library() + "\nsettings: " + site.folder() + "/" + kSettingsName +
                  "\ntracing into " + site.onlyFile(".trace") +
                  " (ring of 1 MiB, replies as lengths only)\n");
}

// Where the library's folder cannot be written (Program Files, for a
// standard user), the trace goes to the user's folder, made if missing;
// where neither can be written, nothing is, and the library works on.
struct FallbackCase {
    const char *name;
    const char *settings;
    // A value that starts with a dot is passed on as it stands, which makes it relative; others
    // are put under the scratch folder.
    const char *stateHome;     // XDG_STATE_HOME under the scratch folder; nullptr: unset
    const char *home;          // HOME under the scratch folder
    const char *statusIn;      // where the status goes, under the scratch folder; nullptr: nowhere
    // The second is looked for from where the first was found, so the reason has to come before
    // the outcome.
    const char *statusSays[2]; // in order
    bool traces;               // a trace beside the status
};

// Between them the rows set the order of choice: an absolute XDG_STATE_HOME, then .local/state
// under HOME, then nothing. A folder named in the settings has no substitute for the trace; just
// the status moves to the user's folder.
const FallbackCase kFallbacks[] = {
    {"XDG_STATE_HOME",
     "",
     "state",
     "home",
     "state/talven-tcp",
     {"the trace goes to the user's folder: cannot create ", "tracing into "},
     true},
    {"HOME without XDG_STATE_HOME",
     "",
     nullptr,
     "home",
     "home/.local/state/talven-tcp",
     {"Permission denied", "tracing into "},
     true},
    {"a relative XDG_STATE_HOME is not taken",
     "",
     "../state",
     "home",
     "home/.local/state/talven-tcp",
     {"the trace goes to the user's folder", "tracing into "},
     true},
    {"a folder of the settings' own is not replaced",
     "folder = elsewhere\n",
     "state",
     "home",
     "state/talven-tcp",
     {"tracing off: cannot create ", "/elsewhere/TALVEN_TCP-"},
     false},
    {"nowhere to write", "", nullptr, "home-ro", nullptr, {}, false},
};

class NoLibraryFolder : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(NoLibraryFolder, SendsTheTraceToTheUsersFolderAndSaysSoThere)
{
    const FallbackCase &c = GetParam();
    TraceSite site;
    testsupport::ScratchDir user;
    ASSERT_TRUE(user.valid());
    // Made open and then opened again by chmod below, because mkdir takes the umask off the mode:
    // 0777 under a umask of 022 gives 0755, which a host running as nobody could not write.
    for (const char *folder : {"home", "elsewhere"})
        ASSERT_EQ(mkdir(user.file(folder).c_str(), 0777), 0);
    ASSERT_EQ(mkdir(user.file("home-ro").c_str(), 0555), 0);
    ASSERT_EQ(chmod(user.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(user.file("home").c_str(), 0777), 0); // past the umask
    ASSERT_EQ(chmod(user.file("elsewhere").c_str(), 0777), 0);
    site.writeSettings(std::string(c.settings) + "ring_size = 64K\n");
    // Closed after the settings are written, as this process may not be root and could then no
    // longer create the file.
    ASSERT_EQ(chmod(site.folder().c_str(), 0555), 0);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // As root, which writes anywhere, the host runs as nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        // The environment is changed in the child, so the next case starts from the test process's
        // own.
        if (c.stateHome)
            setenv("XDG_STATE_HOME",
                   c.stateHome[0] == '.' ? c.stateHome : user.file(c.stateHome).c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        setenv("HOME", user.file(c.home).c_str(), 1);
        const bool worked = site.load() && ordinaryExchange(site.api()).empty();
        // Unloaded by hand, since _exit ends the process without running the library's closing
        // code, and the trace is expected to end with an unload record.
        site.unload();
        _exit(worked ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    // Given back before the checks, as entries cannot be removed from a folder without write
    // permission.
    chmod(site.folder().c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(site.files(".status.txt").empty());
    EXPECT_TRUE(site.files(".trace").empty());
    // With HOME not writable, not even the first folder on the way, .local, may have been made,
    // and the writable home that this case does not name must be untouched.
    if (!c.statusIn) {
        for (const char *folder : {"home-ro", "home"})
            EXPECT_EQ(access(user.file(std::string(folder) + "/.local").c_str(), F_OK), -1);
        return;
    }
    const std::string folder = user.file(c.statusIn);
    const std::string text = fileText(site.onlyFile(".status.txt", folder));
    // If the first text is missing, the search for the second starts at npos and fails as well, so
    // both checks report the status text.
    const std::string::size_type first = text.find(c.statusSays[0]);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(c.statusSays[1], first), std::string::npos) << text;
    EXPECT_EQ(site.files(".trace", folder).size(), c.traces ? 1u : 0u);
    if (c.traces) {
        EXPECT_NE(text.find("tracing into " + folder + "/TALVEN_TCP-"), std::string::npos) << text;
        const ReadTrace trace = readTrace(site.onlyFile(".trace", folder));
        EXPECT_EQ(trace.error, "");
        ASSERT_FALSE(trace.records.empty());
        EXPECT_EQ(trace.records.back().kind, tracefile::kUnload);
    }
}

INSTANTIATE_TEST_SUITE_P(Site, NoLibraryFolder, ::testing::ValuesIn(kFallbacks),
                         [](const ::testing::TestParamInfo<FallbackCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Found at load and made absolute then: a host that changes its working
// folder afterwards still gets its trace beside the library.
TEST(TraceSettings, AWorkingFolderChangedAfterALoadByRelativePathLeavesTheTraceBesideTheLibrary)
{
    TraceSite site;
    site.writeSettings("ring_size = 64K\n");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(site.folder().c_str()), 0);
    // Kept in a variable and not asserted, because a failed ASSERT leaves the function and the
    // tests after this one would run in the wrong working folder.
    const bool loaded = site.load("./libTALVEN_TCP.so.1");
    // Moved away before the first exchange: a path still relative by then would point into the
    // root folder.
    EXPECT_EQ(chdir("/"), 0);
    if (loaded) {
        EXPECT_EQ(ordinaryExchange(site.api()), "");
    }
    site.unload();
    EXPECT_EQ(chdir(before), 0);
    const ReadTrace trace = readTrace(site.onlyFile(".trace"));
    ASSERT_EQ(trace.error, "");
    ASSERT_TRUE(trace.slot(tracefile::kLoad));
    // Loaded as ./libTALVEN_TCP.so.1, yet the record must hold the full path.
    EXPECT_EQ(trace.slot(tracefile::kLoad)->libraryPath, site.library());
}

// A reload in one process, and loads in the same second, never share a file.
TEST(TraceSettings, EachLoadWritesATraceOfItsOwn)
{
    TraceSite site;
    site.writeSettings("ring_size = 64K\n");
    // The process number is the same for all three and the second often is too, so neither is
    // enough to keep the file names apart.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(site.load());
        EXPECT_EQ(ordinaryExchange(site.api()), "");
        site.unload();
    }
    const std::vector<std::string> traces = site.files(".trace");
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(site.files(".status.txt").size(), 3u);
    for (const std::string &path : traces) {
        const ReadTrace trace = readTrace(path);
        ASSERT_EQ(trace.error, "") << path;
        // Counters start again with each load; a file used by two loads would show 2 here, or
        // leave fewer than three files.
        EXPECT_EQ(trace.header.calls[tracefile::kDataCom], 1u) << path;
        EXPECT_EQ(trace.records.back().kind, tracefile::kUnload) << path;
    }
}

} // namespace
