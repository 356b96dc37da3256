// SPDX-License-Identifier: MIT
// An option table: the command lines it takes and refuses, word for word,
// and the help listing it makes.
#include "cli/endpoint.h"
#include "cli/key_list.h"
#include "cli/numbers.h"
#include "cli/option_table.h"
#include "cli/takes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The target of the nested list that --settings takes. Its default of 0 differs from the 7 a later
// test passes, so a value that never arrives shows.
struct Tuning {
    int level = 0;
};

// Has the text-and-target form that cli::parsedBy is handed in kTable. The refusal of the key list
// is passed on unchanged, which is how "--settings level=12" ends up worded as "needs level=N with
// a whole number from 0 to 9".
cli::Refused parseTuning(const std::string &text, Tuning *tuning)
{
    // Static, so the list is built at the first call only and later calls share it; nothing in it
    // depends on the arguments.
    static const std::vector<cli::Key<Tuning>> keys = {
        {"level", "N", cli::into(&Tuning::level, cli::WholeNumber{0, 9})},
    };
    return cli::takeKeyList(text, keys, tuning);
}

struct Settings {
    // The rows of the first test expect these defaults wherever an option is not given, 10 and
    // "scan.png" above all; change them together.
    int scans = 10;
    bool json = false;
    std::string plot = "scan.png";
    cli::Endpoint device;
    Tuning tuning;
};

// Each entry gives a name, the name of its value, the help text and the take. A null value name
// marks an option that refuses "=VALUE", as --json does; a null help text keeps it out of the
// listing. --plot and --no-plot write the same field, so the later one on the command line wins.
const std::vector<cli::Option<Settings>> kTable = {
    {"--scans", "N", "scans to take (default 10; 0: until Ctrl-C)",
     cli::into(&Settings::scans, cli::WholeNumber{0, 1000})},
    {"--json", nullptr, "print the summary as JSON", cli::set(&Settings::json)},
    {"--plot", "FILE", "draw the last scan (default scan.png)",
     cli::into(&Settings::plot, cli::AnyText{})},
    {"--no-plot", nullptr, "draw no plot", cli::set(&Settings::plot, std::string())},
    {"--device", "HOST:PORT", "a range finder to connect to",
     cli::into(&Settings::device, cli::HostAndPort{})},
    {"--settings", "LIST", "comma-separated KEY=VALUE: level=N",
     cli::parsedBy(&Settings::tuning, parseTuning)},
    {"--view", nullptr, nullptr, cli::absent("a build with the live view")},
};

// The scans and plot are compared after Help and Failed too, so a row also says what had been
// stored when the parse ended.
struct Case {
    std::vector<std::string> arguments;
    cli::Outcome outcome;
    const char *error; // when Failed
    int scans;
    const char *plot;
};

TEST(OptionTable, TakesEachFormAndWordsEachFailureOneWay)
{
    using cli::Outcome;
    // Some rows fix an order of events: "--scans 2 --help --bogus" stores 2 and stops at the help,
    // so --bogus is never refused. "--plot=a=b.png" is divided at its first '=' only, and
    // "--view=1" is refused for its value before the missing build is mentioned.
    const Case cases[] = {
        {{}, Outcome::Taken, "", 10, "scan.png"},
        {{"--scans", "3"}, Outcome::Taken, "", 3, "scan.png"},
        {{"--scans=3"}, Outcome::Taken, "", 3, "scan.png"},
        {{"--scans", "3", "--scans", "4"}, Outcome::Taken, "", 4, "scan.png"},
        {{"--plot", ""}, Outcome::Taken, "", 10, ""},
        {{"--plot="}, Outcome::Taken, "", 10, ""},
        {{"--no-plot"}, Outcome::Taken, "", 10, ""},
        {{"--no-plot", "--plot", "a.png"}, Outcome::Taken, "", 10, "a.png"},
        {{"--plot", "--json"}, Outcome::Taken, "", 10, "--json"}, // a value as it comes
        {{"--plot=a=b.png"}, Outcome::Taken, "", 10, "a=b.png"},
        {{"--help"}, Outcome::Help, "", 10, "scan.png"},
        {{"-h"}, Outcome::Help, "", 10, "scan.png"},
        {{"/?"}, Outcome::Help, "", 10, "scan.png"},
        {{"--scans", "2", "--help", "--bogus"}, Outcome::Help, "", 2, "scan.png"},
        {{"--help=yes"}, Outcome::Help, "", 10, "scan.png"},
        {{"--bogus"}, Outcome::Failed, "unknown option '--bogus'", 10, "scan.png"},
        {{"--bogus=1"}, Outcome::Failed, "unknown option '--bogus'", 10, "scan.png"},
        {{"-x"}, Outcome::Failed, "unknown option '-x'", 10, "scan.png"},
        {{"stray"}, Outcome::Failed, "unexpected argument 'stray'", 10, "scan.png"},
        {{""}, Outcome::Failed, "unexpected argument ''", 10, "scan.png"},
        {{"--scans"}, Outcome::Failed, "--scans needs a value (N)", 10, "scan.png"},
        {{"--scans", "-1"},
         Outcome::Failed,
         "--scans needs a whole number from 0 to 1000, not '-1'",
         10,
         "scan.png"},
        {{"--scans="},
         Outcome::Failed,
         "--scans needs a whole number from 0 to 1000, not ''",
         10,
         "scan.png"},
        {{"--json=1"}, Outcome::Failed, "--json takes no value", 10, "scan.png"},
        {{"--device", "127.0.0.1"},
         Outcome::Failed,
         "--device needs HOST:PORT or [IPV6]:PORT with a port from 1 to 65535, not '127.0.0.1'",
         10,
         "scan.png"},
        {{"--settings", "level=12"},
         Outcome::Failed,
         "--settings needs level=N with a whole number from 0 to 9, not 'level=12'",
         10,
         "scan.png"},
        {{"--view"}, Outcome::Failed, "--view needs a build with the live view", 10, "scan.png"},
        {{"--view=1"}, Outcome::Failed, "--view takes no value", 10, "scan.png"},
        // The first failure ends the parse; what came before was taken.
        {{"--scans", "5", "--bogus", "--scans", "6"},
         Outcome::Failed,
         "unknown option '--bogus'",
         5,
         "scan.png"},
    };
    for (const Case &c : cases) {
        std::string joined;
        // The brackets make an empty argument visible in a failure message, as "[]".
        for (const std::string &argument : c.arguments)
            joined += "[" + argument + "]";
        // Fresh for each row, so that no value stored by one row can satisfy the next.
        Settings settings;
        std::string error;
        EXPECT_EQ(cli::parseArguments(c.arguments, kTable, &settings, &error), c.outcome)
            << joined << ": " << error;
        // The error must stay empty for Help as well as for Taken; the row's text counts only when
        // Failed.
        EXPECT_EQ(error, c.outcome == Outcome::Failed ? c.error : "") << joined;
        EXPECT_EQ(settings.scans, c.scans) << joined;
        EXPECT_EQ(settings.plot, c.plot) << joined;
    }
}

TEST(OptionTable, PutsEachValueWhereItsTakeSays)
{
    Settings settings;
    std::string error;
    ASSERT_EQ(cli::parseArguments({"--json", "--device=[::1]:4001", "--settings", "level=7"},
                                  kTable, &settings, &error),
              cli::Outcome::Taken)
        << error;
    EXPECT_TRUE(settings.json);
    // The brackets only fence the address off from the port, so they are not stored.
    EXPECT_EQ(settings.device.host, "::1");
    EXPECT_EQ(settings.device.port, 4001);
    EXPECT_EQ(settings.tuning.level, 7);
}

TEST(OptionTable, ListsEveryListedOptionThenHelp)
{
    // The texts start at column 24. "--replay-device ADDRESS:PORT" is too wide for that, so its
    // text begins on the next line. Wrapping keeps below 80 columns: the first line ends at 76,
    // and " the" would make it 80. A newline in a text breaks the line there.
    const std::vector<cli::Option<Settings>> table = {
        {"--scans", "N", "scans to take", cli::into(&Settings::scans, cli::WholeNumber{0, 9})},
        {"--json", nullptr, "print the summary as JSON", cli::set(&Settings::json)},
        {"--replay-device", "ADDRESS:PORT",
         "the range finder's endpoint in the capture (default: the streams that carry the scan "
         "request), numeric",
         cli::into(&Settings::device, cli::HostAndPort{})},
        {"--dump", "FILE", "write every scan, one line each:\nSCAN TIMESTAMP D0 .. D760",
         cli::into(&Settings::plot, cli::AnyText{})},
        {"--view", nullptr, nullptr, cli::absent("a build with the live view")},
    };
    EXPECT_EQ(cli::helpListing(table),
              "  --scans N             scans to take\n"
              "  --json                print the summary as JSON\n"
              "  --replay-device ADDRESS:PORT\n"
              "                        the range finder's endpoint in the capture (default:\n"
              "                        the streams that carry the scan request), numeric\n"
              "  --dump FILE           write every scan, one line each:\n"
              "                        SCAN TIMESTAMP D0 .. D760\n"
              "  --help                this text (also -h or /?)\n");
}

// With a fourth pointer, plain words and a lone "-" are collected in their order; without it the
// first test has 'stray' refused.
TEST(OptionTable, OperandsGoApartWhereTheProgramTakesThem)
{
    Settings settings;
    std::string error;
    std::vector<std::string> operands;
    EXPECT_EQ(cli::parseArguments({"replay", "--scans", "4", "a.trace", "-", "--json"}, kTable,
                                  &settings, &error, &operands),
              cli::Outcome::Taken)
        << error;
    EXPECT_EQ(operands, (std::vector<std::string>{"replay", "a.trace", "-"}));
    EXPECT_EQ(settings.scans, 4);
    EXPECT_TRUE(settings.json);
    // An option's value is never an operand; an unknown option stays refused.
    operands.clear();
    // The settings still hold what the first call stored, so only the outcome, the error and the
    // operands are judged from here on.
    EXPECT_EQ(cli::parseArguments({"--plot", "p.png", "--x"}, kTable, &settings, &error, &operands),
              cli::Outcome::Failed);
    EXPECT_EQ(error, "unknown option '--x'");
    EXPECT_TRUE(operands.empty());
    // "/?" asks for help even where operands are taken, and is not collected as one.
    EXPECT_EQ(cli::parseArguments({"a", "/?"}, kTable, &settings, &error, &operands),
              cli::Outcome::Help);
}

TEST(OptionTable, ArgumentsAndUsageErrors)
{
    // Writable arrays, because argv holds char pointers and a string literal does not convert to
    // one.
    char program[] = "talven-host";
    char scans[] = "--scans";
    char three[] = "3";
    char *argv[] = {program, scans, three, nullptr};
    // The count of 3 includes the program's name, which the result leaves out.
    EXPECT_EQ(cli::argumentsOf(3, argv), (std::vector<std::string>{"--scans", "3"}));
    EXPECT_EQ(cli::usageErrorText("rangefinder-sim", "unknown option '--x'"),
              "rangefinder-sim: unknown option '--x'\nTry 'rangefinder-sim --help'.\n");
}

} // namespace
