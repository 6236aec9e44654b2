// The service manager's status line of the alarm states: its text, and that it is sent once per
// change.
#include "cardalarmd/alarm/AlarmStatusLine.h"
#include "cardalarmd/alarm/AlarmStatusText.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orx::kivpowermisc {
namespace {

constexpr const char* kOverheat = "PowerDistribution.Status.DeviceOverheatByCard";
constexpr const char* kOverload = "PowerDistribution.Status.DeviceOverloadByCard";
constexpr const char* kBackupTime = "PowerDistribution.Status.BatteryBackupTimeLowByCard";
constexpr const char* kCapacity = "PowerDistribution.Status.BatteryRemainCapacityLowByCard";
constexpr const char* kReplacement = "PowerDistribution.Status.LcmExpiredByCard";

TEST(AlarmStatusText, NamesTheActiveAlarmsInTheCardModelsOrder) {
    struct Case {
        std::set<std::string> active;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "no alarm active"},
        {{kOverheat}, "1 alarm active: overheat"},
        {{kOverload, kOverheat}, "2 alarms active: overheat, overload"},
        {{kOverload, kReplacement, kCapacity, kBackupTime, kOverheat},
         "5 alarms active: backup-time, capacity, replacement, overheat, overload"},
        {{"PowerDistribution.Status.Other"}, "no alarm active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(alarmStatusText(c.active), c.expected);
    }
}

TEST(AlarmStatusLine, TellsEachChangeOnceAndNothingBeforeAState) {
    AlarmStatusLine line;
    std::vector<std::string> told;
    line.tellTo([&](const std::string& text) { told.push_back(text); });
    EXPECT_TRUE(told.empty()); // no alarm's state is known yet
    line.note(kOverheat, false);
    line.note(kOverload, false);
    line.note(kOverheat, true);
    line.note(kOverheat, true); // every evaluation of a held alarm writes nothing new
    line.note(kOverload, true);
    line.note(kOverheat, false);
    line.note(kOverload, false);
    EXPECT_EQ(told, (std::vector<std::string>{"no alarm active", "1 alarm active: overheat",
                                              "2 alarms active: overheat, overload",
                                              "1 alarm active: overload", "no alarm active"}));
}

// The settings' loads write the states before the tick starts: the manager gets them at once.
TEST(AlarmStatusLine, TellsTheStatesNotedBeforeItWasToldWhere) {
    AlarmStatusLine line;
    line.note(kCapacity, true);
    std::vector<std::string> told;
    line.tellTo([&](const std::string& text) { told.push_back(text); });
    EXPECT_EQ(told, std::vector<std::string>{"1 alarm active: capacity"});
}

} // namespace
} // namespace orx::kivpowermisc
