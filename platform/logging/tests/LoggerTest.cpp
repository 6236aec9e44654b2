#include "orx/logging/Logger.h"

#include "testsupport/FdCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace {

using orx::logging::getLogger;

TEST(LoggerTest, OneLoggerPerName) {
    const auto first = getLogger("logger-test-one");
    EXPECT_EQ(getLogger("logger-test-one"), first);
    EXPECT_NE(getLogger("logger-test-two"), first);
    EXPECT_EQ(first->name(), "logger-test-one");
}

TEST(LoggerTest, RecordIsOneLineWithTimeLevelNameAndSource) {
    const auto logger = getLogger("powerdistribution-test");
    testsupport::FdCapture err(2);
    ORX_LOG_WARN(logger, "Loading deviceId from configuration file failed: {}", "stoull");
    const int line = __LINE__ - 1;
    const std::regex expected(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[warning\] \[powerdistribution-test\] )"
        "LoggerTest\\.cpp:" +
        std::to_string(line) +
        R"( TestBody: Loading deviceId from configuration file failed: stoull\n)");
    const std::string text = err.text();
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(LoggerTest, RecordWithoutSourceLocationHasNoEmptyPlaceholders) {
    const auto logger = getLogger("logger-test-plain");
    testsupport::FdCapture err(2);
    logger->error("plain {}", 1);
    EXPECT_NE(err.text().find("] [logger-test-plain] plain 1\n"), std::string::npos) << err.text();
}

// The level is read when a logger is first created, so each case uses a fresh name.
TEST(LoggerTest, LevelFollowsTheSetting) {
    struct Case {
        const char* setting; // nullptr: unset
        bool debugShown;
        bool infoShown;
        bool complaint;
    };
    const Case cases[] = {
        {nullptr, false, true, false}, {"debug", true, true, false}, {"warn", false, false, false},
        {"trace", true, true, false},  {"loud", false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "logger-test-level-" + std::to_string(n++);
        if (c.setting != nullptr) {
            setenv("ORX_LOG_LEVEL", c.setting, 1); // NOLINT(concurrency-mt-unsafe)
        } else {
            unsetenv("ORX_LOG_LEVEL"); // NOLINT(concurrency-mt-unsafe)
        }
        testsupport::FdCapture err(2);
        const auto logger = getLogger(name);
        unsetenv("ORX_LOG_LEVEL"); // NOLINT(concurrency-mt-unsafe)
        ORX_LOG_DEBUG(logger, "debug record");
        ORX_LOG_INFO(logger, "info record");
        const std::string text = err.text();
        const char* setting = c.setting != nullptr ? c.setting : "(unset)";
        EXPECT_EQ(text.find("debug record") != std::string::npos, c.debugShown) << setting;
        EXPECT_EQ(text.find("info record") != std::string::npos, c.infoShown) << setting;
        EXPECT_EQ(text.find("ORX_LOG_LEVEL: unknown level \"loud\", using info") !=
                      std::string::npos,
                  c.complaint)
            << setting;
    }
}

} // namespace
