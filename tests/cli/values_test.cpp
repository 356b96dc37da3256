// SPDX-License-Identifier: MIT
// The values the tools' command lines take, each kind against a table of
// texts: what it reads, what it refuses, and how a refusal reads.
#include "cli/endpoint.h"
#include "cli/key_list.h"
#include "cli/numbers.h"
#include "cli/takes.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

TEST(WholeNumber, ReadsDigitsWithinItsBoundsAndNothingElse)
{
    // The bounds belong to the range: 10 is read in 0 to 10 and 11 is not. "007" is decimal 7, not
    // octal. A leading blank or '+' is refused, though strtoll would accept both.
    const struct {
        const char *text;
        // Wide enough for 4294967295, which a 32-bit int could not hold as a bound.
        long long min, max;
        std::optional<long long> read;
    } cases[] = {
        {"0", 0, 10, 0},
        {"10", 0, 10, 10},
        {"007", 0, 10, 7},
        {"-5", -10, 10, -5},
        {"2147483647", 0, INT_MAX, INT_MAX},
        {"4294967295", 0, 4294967295LL, 4294967295LL},
        {"11", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"4294967296", 0, 4294967295LL, std::nullopt},
        {"99999999999999999999", 0, LLONG_MAX, std::nullopt}, // beyond long long
        {"", 0, 10, std::nullopt},
        {"-", 0, 10, std::nullopt},
        {"+5", 0, 10, std::nullopt},
        {" 5", 0, 10, std::nullopt},
        {"\t5", 0, 10, std::nullopt},
        {"5 ", 0, 10, std::nullopt},
        {"1.5", 0, 10, std::nullopt},
        {"1e3", 0, 10000, std::nullopt},
        {"0x10", 0, 100, std::nullopt},
        {"fast", 0, 10, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ((cli::WholeNumber{c.min, c.max}.read(c.text)), c.read) << "'" << c.text << "'";
    // This wording is the middle of a refusal, between the option's name and the text refused.
    EXPECT_EQ((cli::WholeNumber{1, 65535}.needs()), "a whole number from 1 to 65535");
}

TEST(Number, ReadsDecimalsWithinItsBounds)
{
    // A digit is required on at least one side of the point, so ".5" and "5." pass and "." does
    // not. Exponents pass here, unlike in WholeNumber. "nan", "inf" and "0x10" are refused, though
    // strtod reads all three.
    const struct {
        const char *text;
        std::optional<double> read;
    } cases[] = {
        {"0", 0.0},
        {"360", 360.0},
        {"90.5", 90.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e2", 100.0},
        {"360.1", std::nullopt},
        {"-1", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"90deg", std::nullopt},
        {"0x10", std::nullopt},
        {".", std::nullopt},
    };
    // Exact comparison is fit here, since values such as 90.5 and 0.5 have exact binary forms.
    for (const auto &c : cases)
        EXPECT_EQ((cli::Number{0, 360}.read(c.text)), c.read) << "'" << c.text << "'";
    EXPECT_EQ((cli::Number{0, 360}.needs()), "a number from 0 to 360");
    // Bounds are printed without padding zeros, and a large one in full.
    EXPECT_EQ((cli::Number{0.5, 262143}.needs()), "a number from 0.5 to 262143");
}

TEST(HostAndPort, ReadsHostNamesAndIpv4AndBracketedIpv6)
{
    // The port must lie from 1 to 65535, with digits only. An opening bracket needs its closing
    // one: "[::1:5000" is refused, while "::1:4001" without brackets is read. A zone such as
    // "%eth0" stays in the host.
    const struct {
        const char *text;
        const char *host; // nullptr: refused
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:4001", "127.0.0.1", 4001},
        {"range-finder.local:1", "range-finder.local", 1},
        {"[::1]:65535", "::1", 65535},
        {"[fe80::1%eth0]:80", "fe80::1%eth0", 80},
        {"::1:4001", "::1", 4001}, // the last colon ends the host
        {"127.0.0.1", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:+80", nullptr, 0},
        {":5000", nullptr, 0},
        {"[]:5000", nullptr, 0},
        {"[::1:5000", nullptr, 0},
        {"a b:5000", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto &c : cases) {
        const std::optional<cli::Endpoint> read = cli::HostAndPort{}.read(c.text);
        if (!c.host) {
            // The message is built only when the expectation fails, which is just when there is a
            // value to dereference.
            EXPECT_FALSE(read) << c.text << " read as " << read->host;
            continue;
        }
        // An assertion, because the next lines dereference the value.
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->host, c.host) << c.text;
        EXPECT_EQ(read->port, c.port) << c.text;
    }
}

TEST(Endpoint, TextPutsIpv6InBracketsAndReadsBack)
{
    // A host with colons gets brackets, so "::1" and 65535 give "[::1]:65535"; the others are
    // joined as they are. Reading the text must return the same pair.
    const struct {
        const char *host;
        uint16_t port;
        const char *text;
    } cases[] = {
        {"127.0.0.1", 4001, "127.0.0.1:4001"},
        {"localhost", 1, "localhost:1"},
        {"::1", 65535, "[::1]:65535"},
        {"2001:db8::7", 80, "[2001:db8::7]:80"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cli::endpointText(c.host, c.port), c.text);
        const std::optional<cli::Endpoint> read = cli::HostAndPort{}.read(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->host, c.host);
        EXPECT_EQ(read->port, c.port);
    }
}

TEST(ListenAddress, TakesAnyAddressAsGivenAndUnbracketsIpv6ToResolve)
{
    // Reading leaves the brackets in place; taking them off is a separate step, checked below.
    for (const char *address : {"127.0.0.1", "::1", "[::1]", "localhost", "0.0.0.0"})
        EXPECT_EQ(cli::ListenAddress{}.read(address), std::string(address));
    EXPECT_FALSE(cli::ListenAddress{}.read(""));
    const std::pair<const char *, const char *> resolved[] = {
        {"[::1]", "::1"}, {"::1", "::1"}, {"127.0.0.1", "127.0.0.1"},
        {"[]", "[]"}, // never the empty name, which would listen everywhere
        {"[", "["},
    };
    // Only a full pair with something inside is removed, so a single "[" comes back unchanged.
    for (const auto &c : resolved)
        EXPECT_EQ(cli::unbracketed(c.first), c.second);
}

// Each default lies within what its key accepts and differs from the values the rows set, so a
// field left alone can be told from one written.
struct Lens {
    int zoom = 1;
    double focus = 2.5;
    std::string name = "plain";
};

// The order here is the order in which a refusal lists the keys: zoom, focus, name.
const std::vector<cli::Key<Lens>> kLensKeys = {
    {"zoom", "N", cli::into(&Lens::zoom, cli::WholeNumber{1, 10})},
    {"focus", "MM", cli::into(&Lens::focus, cli::Number{0, 100})},
    {"name", "TEXT", cli::into(&Lens::name, cli::NonEmptyText{"a name"})},
};

TEST(KeyList, TakesEachItemAllOrNothing)
{
    // In "zoom=3,focus=200" the first item is good, yet zoom must stay 1 because the second is
    // refused. A key given twice keeps its last value. Only commas divide items: "zoom=3;focus=1"
    // is one item whose value is "3;focus=1".
    const struct {
        const char *text;
        int zoom;
        double focus;
        const char *name;
        const char *refusal; // "" when taken
    } cases[] = {
        {"zoom=3", 3, 2.5, "plain", ""},
        {"focus=7.5,zoom=10", 10, 7.5, "plain", ""},
        {"zoom=2,zoom=4", 4, 2.5, "plain", ""},
        {"name=a=b", 1, 2.5, "a=b", ""},
        {"", 1, 2.5, "plain", "--lens needs KEY=VALUE items (keys: zoom, focus, name), not ''"},
        {"zoom=3,", 1, 2.5, "plain",
         "--lens needs KEY=VALUE items (keys: zoom, focus, name), not ''"},
        {"zoom", 1, 2.5, "plain",
         "--lens needs KEY=VALUE items (keys: zoom, focus, name), not 'zoom'"},
        {"tilt=3", 1, 2.5, "plain",
         "--lens needs KEY=VALUE items (keys: zoom, focus, name), not 'tilt=3'"},
        {"zoom=3,focus=200", 1, 2.5, "plain",
         "--lens needs focus=MM with a number from 0 to 100, not 'focus=200'"},
        {"zoom=0", 1, 2.5, "plain",
         "--lens needs zoom=N with a whole number from 1 to 10, not 'zoom=0'"},
        {"name=", 1, 2.5, "plain", "--lens needs name=TEXT with a name, not 'name='"},
        {"zoom=3;focus=1", 1, 2.5, "plain",
         "--lens needs zoom=N with a whole number from 1 to 10, not 'zoom=3;focus=1'"},
    };
    for (const auto &c : cases) {
        // Starts from the defaults, so a refused list must leave exactly these behind.
        Lens lens;
        const cli::Refused refused = cli::takeKeyList(c.text, kLensKeys, &lens);
        // An empty result means taken; the refusal is dereferenced only when there is one, and the
        // option's name is put in front here.
        EXPECT_EQ(refused ? cli::refusalText("--lens", *refused) : "", c.refusal) << c.text;
        EXPECT_EQ(lens.zoom, c.zoom) << c.text;
        EXPECT_DOUBLE_EQ(lens.focus, c.focus) << c.text;
        EXPECT_EQ(lens.name, c.name) << c.text;
    }
}

TEST(Takes, NamesAndTextsSayWhatTheyNeed)
{
    enum class Mode { Stop, Loop };
    // Names match by case, so "Loop" is refused, and needs() lists them in the order given.
    const cli::OneOf<Mode> modes{{{"stop", Mode::Stop}, {"loop", Mode::Loop}}};
    EXPECT_EQ(modes.read("loop"), Mode::Loop);
    EXPECT_FALSE(modes.read("Loop"));
    EXPECT_EQ(modes.needs(), "one of stop, loop");
    EXPECT_EQ(cli::AnyText{}.read(""), std::string());
    EXPECT_FALSE(cli::NonEmptyText{"a file name"}.read(""));
    // An empty text is still quoted, as ''. With no text at all, as below, the "not" part falls
    // away, which is the form --view has in the option table's test.
    EXPECT_EQ(cli::refusalText("--x", {"a file name", std::string()}),
              "--x needs a file name, not ''");
    EXPECT_EQ(cli::refusalText("--x", {"a build with it", std::nullopt}),
              "--x needs a build with it");
}

} // namespace
