#include "commands/CommandLine.h"
#include "Errors.h"

#include <gtest/gtest.h>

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

TEST(CommandLineTest, RefusesWhatTheCommandDoesNotTake) {
    const Args cases[] = {
        {"--unknown"}, {"-x"}, {"--create", "--create"}, {"--create=yes"}, {"--kind"},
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

} // namespace
