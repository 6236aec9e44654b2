#include "cardforms/AlarmCatalog.h"
#include "cardforms/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cardforms::findAlarm;
using cardforms::parseThreshold;

TEST(AlarmCatalogTest, ThresholdsInRealUnitsBecomeTheStoredSetting) {
    struct Case {
        std::string alarm;
        std::string text;
        std::int32_t setting;
    };
    const Case cases[] = {
        {"overheat", "45", 4500}, {"overheat", "45.5", 4550},    {"overheat", "45.05", 4505},
        {"overheat", "0", 0},     {"overheat", "150", 15000},    {"overheat", "007.10", 710},
        {"overload", "80", 80},   {"overload", "200", 200},      {"capacity", "100", 100},
        {"backup-time", "5", 5},  {"backup-time", "1440", 1440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alarm + " " + c.text);
        const auto& alarm = findAlarm(c.alarm);
        EXPECT_EQ(parseThreshold(alarm, c.text), c.setting);
        // What the listings show for the stored setting is what was typed, in the same unit.
        EXPECT_DOUBLE_EQ(cardmodel::thresholdOf(alarm, c.setting), std::stod(c.text));
    }
}

TEST(AlarmCatalogTest, RefusesThresholdsOutsideTheAlarmsRangeOrPrecision) {
    struct Case {
        std::string alarm;
        std::string text;
        std::string why;
    };
    const Case cases[] = {
        {"overheat", "150.01", "expected 0 to 150 °C"},
        {"overheat", "45.555", "at most 2 decimals"},
        {"overheat", "-1", "expected a number"},
        {"overheat", "45.", "expected a number"},
        {"overheat", ".5", "expected a number"},
        {"overheat", "4e1", "expected a number"},
        {"overheat", "", "expected a number"},
        {"overheat", "99999999999", "expected a number"},
        {"capacity", "101", "expected 0 to 100 %"},
        {"capacity", "20.5", "a whole number"},
        {"overload", "201", "expected 0 to 200 % load"},
        {"backup-time", "1441", "expected 0 to 1440 min"},
        {"replacement", "5", "has no threshold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alarm + " " + c.text);
        try {
            parseThreshold(findAlarm(c.alarm), c.text);
            ADD_FAILURE() << "accepted";
        } catch (const cardforms::InputError& error) {
            EXPECT_NE(std::string(error.what()).find(c.why), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(findAlarm("overheating"), cardforms::InputError);
}

// cardalarmd reads the setting as unsigned: a negative one planted by another writer is a huge
// threshold, and the listings show what cardalarmd compares with.
TEST(AlarmCatalogTest, ShowsTheThresholdCardalarmdUses) {
    EXPECT_DOUBLE_EQ(cardmodel::thresholdOf(findAlarm("overload"), -1), 4294967295.0);
    EXPECT_DOUBLE_EQ(cardmodel::thresholdOf(findAlarm("overheat"), -100), 42949671.96);
    const std::pair<double, std::string> numbers[] = {
        {45, "45"}, {45.5, "45.5"}, {45.05, "45.05"}, {0.004, "0"}, {-0.001, "0"}, {29.999, "30"}};
    for (const auto& [value, text] : numbers) {
        EXPECT_EQ(cardmodel::formatNumber(value), text);
    }
}

} // namespace
