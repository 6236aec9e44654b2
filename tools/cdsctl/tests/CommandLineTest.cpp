#include "cdsctl/commands/CommandLine.h"
#include "cdsctl/Errors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using cdsctl::CommandLine;
using Args = std::vector<std::string>;

TEST(CommandLineTest, SplitsPositionalArgumentsAndOptions) {
    const CommandLine line(Args{"20:T", "--kind", "float", "-5", "--create"}, {"--create"},
                           {"--kind"});
    EXPECT_EQ(line.positional(), (Args{"20:T", "-5"}));
    EXPECT_TRUE(line.has("--create"));
    EXPECT_EQ(line.value("--kind"), "float");
    EXPECT_FALSE(CommandLine(Args{}, {"--create"}).has("--create"));
    EXPECT_EQ(CommandLine(Args{}, {}, {"--kind"}).value("--kind"), std::nullopt);
}

TEST(CommandLineTest, ValuesThatLookLikeOptionsArePositional) {
    const Args values = {"-", "-5", "-0.5", "-.5", "-inf", "-NaN", "-infinity"};
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(CommandLine(Args{"x", value}, {"--create"}).positional(), (Args{"x", value}));
    }
    EXPECT_EQ(CommandLine(Args{"--", "--create"}, {"--create"}).positional(), Args{"--create"});
    EXPECT_EQ(CommandLine(Args{"--kind=int32"}, {}, {"--kind"}).value("--kind"), "int32");
}

// A short option's value may follow it in the same word, as getopt reads "-n1".
TEST(CommandLineTest, AShortOptionTakesItsValueInTheSameWord) {
    const CommandLine line(Args{"-n1", "x"}, {"-f"}, {"-n", "--since"});
    EXPECT_EQ(line.value("-n"), "1");
    EXPECT_EQ(line.positional(), Args{"x"});
    EXPECT_EQ(CommandLine(Args{"-n", "20"}, {}, {"-n"}).value("-n"), "20");
    EXPECT_EQ(CommandLine(Args{"-n-1"}, {}, {"-n"}).value("-n"), "-1");
    const Args refused[] = {{"-n1", "-n2"}, {"-n1", "-n", "2"}, {"-f1"}, {"-x1"}, {"--since1"}};
    for (const auto& args : refused) {
        SCOPED_TRACE(args[0]);
        EXPECT_THROW(CommandLine(args, {"-f"}, {"-n", "--since"}), cdsctl::UsageError);
    }
}

TEST(CommandLineTest, RefusesWhatTheCommandDoesNotTake) {
    const Args cases[] = {
        {"--unknown"},
        {"-x"},
        {"--create", "--create"},
        {"--create=yes"},
        {"--kind"},
        {"--kind=int32", "--kind=float"},
        {"--kind", "int32", "--kind=float"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        EXPECT_THROW(CommandLine(args, {"--create"}, {"--kind"}), cdsctl::UsageError);
    }
}

TEST(CommandLineTest, CountsPositionalArguments) {
    const CommandLine line(Args{"a", "b"}, {});
    EXPECT_NO_THROW(line.expectPositional(2, 2));
    EXPECT_NO_THROW(line.expectPositional(1, 3));
    EXPECT_THROW(line.expectPositional(3, 3), cdsctl::UsageError);
    EXPECT_THROW(line.expectPositional(0, 1), cdsctl::UsageError);
}

// The options before a command: read up to the command's name, the last value counting, and
// stopped by --help or --version; the completion reads a line being typed past what is wrong
// and past those.
TEST(CommandLineTest, ReadsTheOptionsBeforeTheCommand) {
    const std::set<std::string> flags = {"--help", "--version"};
    const std::set<std::string> valued = {"--store"};
    struct Case {
        Args args;
        cdsctl::OptionFaults faults;
        std::string store; // the last --store, "" when none
        std::string stop;
        std::size_t next;
        bool valueMissing;
    };
    using cdsctl::OptionFaults;
    const std::set<std::string> noStops;
    const Case cases[] = {
        {{"status"}, OptionFaults::Throw, "", "", 0, false},
        {{"--store", "a", "--store=b", "ls", "--store", "c"},
         OptionFaults::Throw,
         "b",
         "",
         3,
         false},
        {{"--store", "--help", "ls"}, OptionFaults::Throw, "--help", "", 2, false},
        {{"--store="}, OptionFaults::Throw, "", "", 1, false},
        {{"--store", "a", "--version", "--bogus"}, OptionFaults::Throw, "a", "--version", 2, false},
        {{"--bogus", "--help", "-", "ls"}, OptionFaults::ReadOn, "", "", 3, false},
        {{"--help=1", "--store", "a", "ls"}, OptionFaults::ReadOn, "a", "", 3, false},
        {{"-5", "--store"}, OptionFaults::ReadOn, "", "", 2, true},
        {{"--help", "--store"}, OptionFaults::ReadOn, "", "", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // As the completion reads: past --help and --version too.
        const auto read = cdsctl::readLeadingOptions(
            c.args, flags, valued, c.faults == OptionFaults::Throw ? flags : noStops, c.faults);
        const auto store = read.values.find("--store");
        EXPECT_EQ(store == read.values.end() ? "" : store->second, c.store);
        EXPECT_EQ(read.stop.value_or(""), c.stop);
        if (c.stop.empty()) {
            EXPECT_EQ(read.next, c.next);
        }
        EXPECT_EQ(read.valueMissing, c.valueMissing);
    }
    const Args refused[] = {{"--bogus", "--help"}, {"-", "ls"},  {"--", "ls"},
                            {"--store"},           {"--help=1"}, {"-5"}};
    for (const auto& args : refused) {
        SCOPED_TRACE(args[0]);
        EXPECT_THROW(cdsctl::readLeadingOptions(args, flags, valued, flags), cdsctl::UsageError);
    }
}

} // namespace
