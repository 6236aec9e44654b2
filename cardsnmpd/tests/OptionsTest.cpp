// The command line, and the test type of batterytestd's audit texts.
#include "cardsnmpd/Options.h"
#include "cardsnmpd/UpsMib.h"

#include <gtest/gtest.h>

namespace cardsnmpd {
namespace {

TEST(OptionsTest, ValuesHelpAndMistakes) {
    const auto options = parseOptions({"--agentx-socket", "/run/x", "--store", "/tmp/s.db"});
    EXPECT_EQ(options.agentxSocket, "/run/x");
    EXPECT_EQ(options.store, "/tmp/s.db");
    EXPECT_FALSE(parseOptions({}).agentxSocket);
    EXPECT_TRUE(parseOptions({"-h"}).help);
    const struct Case {
        std::vector<std::string> args;
        const char* message;
    } mistakes[] = {
        {{"--store"}, "--store needs a value"},
        {{"--agentx-socket", ""}, "--agentx-socket needs a value"},
        {{"--store", "a", "--store", "b"}, "--store is given twice"},
        {{"--community", "public"}, "unknown argument \"--community\""},
    };
    for (const auto& c : mistakes) {
        try {
            parseOptions(c.args);
            ADD_FAILURE() << c.message;
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(OptionsTest, TestTypeOfAnAuditText) {
    EXPECT_EQ(testTypeOf("Start Battery Test: test-type=QuickTest; duration=0"), "QuickTest");
    EXPECT_EQ(testTypeOf("Start Battery Test: test-type=TestUntilLow"), "TestUntilLow");
    EXPECT_EQ(testTypeOf("test-type="), "");
    EXPECT_EQ(testTypeOf("Start Battery Test"), std::nullopt);
}

} // namespace
} // namespace cardsnmpd
