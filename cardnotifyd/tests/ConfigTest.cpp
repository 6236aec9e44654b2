// The configuration's line format and the retry back-off, without a process. The messages of bad
// configurations as the operator sees them are in CardnotifydProcessTest.
#include "cardnotifyd/Config.h"

#include <gtest/gtest.h>

namespace cardnotifyd {
namespace {

using std::chrono::seconds;

TEST(ConfigTest, ReadsEverySettingAndKeepsTheCommandsInOrder) {
    const Config config = parseConfig("# a comment\n"
                                      "\n"
                                      "  exec = /usr/bin/first --to  ops  \n"
                                      "timeout=7\n"
                                      "\texec = /usr/bin/second\n"
                                      "retries = 0\n"
                                      "retry-delay = 60\n",
                                      "notify.conf");
    ASSERT_EQ(config.commands.size(), 2U);
    EXPECT_EQ(config.commands[0].argv, (std::vector<std::string>{"/usr/bin/first", "--to", "ops"}));
    EXPECT_EQ(config.commands[1].text(), "/usr/bin/second");
    EXPECT_EQ(config.timeout, seconds(7));
    EXPECT_EQ(config.retries, 0);
    EXPECT_EQ(config.retryDelay, seconds(60));

    const Config defaults = parseConfig("# everything commented out\n", "notify.conf");
    EXPECT_TRUE(defaults.commands.empty());
    EXPECT_EQ(defaults.timeout, kDefaultTimeout);
    EXPECT_EQ(defaults.retries, kDefaultRetries);
}

TEST(ConfigTest, NamesTheLineAndTheFaultOfABadSetting) {
    const struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"exec\n", "notify.conf:1: expected \"key = value\""},
        {"# ok\nexec = mail-alarm\n", "notify.conf:2: the command must start with an absolute"},
        {"exec =\n", "notify.conf:1: the command must start with an absolute"},
        {"timeout = 0\n", "timeout must be a whole number from 1 to 3600, not \"0\""},
        {"timeout = 3601\n", "from 1 to 3600"},
        {"timeout = 1.5\n", "not \"1.5\""},
        {"timeout = 99999999999\n", "from 1 to 3600"},
        {"retries = -1\n", "retries must be a whole number from 0 to 100"},
        {"retry-delay = 61\n", "retry-delay must be a whole number from 0 to 60"},
        {"timeout = 5\n\ntimeout = 6\n", "notify.conf:3: timeout is already set on line 1"},
        {"command = /bin/true\n", "notify.conf:1: unknown setting \"command\""},
    };
    for (const auto& c : cases) {
        try {
            parseConfig(c.text, "notify.conf");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.text << " gave " << error.what();
        }
    }
}

TEST(ConfigTest, RetryDelayDoublesUpToTheLimit) {
    const struct Case {
        int first;
        int retry;
        int expected;
    } cases[] = {{1, 0, 1},    {1, 1, 2},  {1, 5, 32},  {1, 6, 60},
                 {1, 100, 60}, {7, 3, 56}, {60, 0, 60}, {0, 10, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(retryDelay(seconds(c.first), c.retry), seconds(c.expected))
            << c.first << " s, retry " << c.retry;
    }
}

} // namespace
} // namespace cardnotifyd
