// Which log events are notifications, and what their command and reader get.
#include "cardnotifyd/Notification.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace cardnotifyd {
namespace {

cdsapi::AlarmEvent event(cdsapi::AlarmEvent::Kind kind, const std::string& channel) {
    cdsapi::AlarmEvent event;
    event.seq = 41;
    event.time = 1800000000;
    event.deviceId = 23;
    event.channel = channel;
    event.kind = kind;
    event.value = qz::CValue(kind == cdsapi::AlarmEvent::Raised);
    return event;
}

const std::string kOverheat = "PowerDistribution.Status.DeviceOverheatByCard";

TEST(NotificationTest, OnlyRaisesAndClearsOfTheCardsAlarmsAreNotifications) {
    using Kind = cdsapi::AlarmEvent::Kind;
    const struct Case {
        Kind kind;
        std::string channel;
        std::string device;
        const char* alarm; // nullptr: no notification
        const char* state;
    } cases[] = {
        {Kind::Raised, kOverheat, "20/Environment", "overheat", "raised"},
        {Kind::Cleared, kOverheat, "20/Environment", "overheat", "cleared"},
        {Kind::Raised, "PowerDistribution.Status.BatteryBackupTimeLowByCard",
         "20/BackupSystem/BackupSystem.PowerBank", "backup-time", "raised"},
        {Kind::Cleared, "PowerDistribution.Status.DeviceOverloadByCard", "20/Outputs/Outputs.1",
         "overload", "cleared"},
        {Kind::Enabled, kOverheat, "20/Environment", nullptr, nullptr},
        {Kind::Disabled, kOverheat, "20/Environment", nullptr, nullptr},
        {Kind::Changed, kOverheat, "20/Environment", nullptr, nullptr},
        {Kind::Raised, "PowerDistribution.Measure.Temperature", "20/Environment", nullptr, nullptr},
        {Kind::Raised, kOverheat, "2/Environment", nullptr, nullptr},
        {Kind::Raised, kOverheat, "20/Outputs/Outputs.1", nullptr, nullptr},
        {Kind::Raised, kOverheat, "200/Environment", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto notification = notificationOf(event(c.kind, c.channel), c.device);
        SCOPED_TRACE(c.device + ":" + c.channel + " " + cdsapi::alarmEventName(c.kind));
        ASSERT_EQ(notification.has_value(), c.alarm != nullptr);
        if (notification) {
            EXPECT_STREQ(notification->alarm->name, c.alarm);
            EXPECT_STREQ(notification->state->name, c.state);
        }
    }
}

// Every alarm of the card model is a notification of its own, named as the model names it: the
// texts come from the model, with no table of cardnotifyd's to keep beside it.
TEST(NotificationTest, EveryAlarmOfTheCardModelIsNotifiedByItsName) {
    using Kind = cdsapi::AlarmEvent::Kind;
    for (const auto& alarm : cardmodel::alarms()) {
        const std::string device =
            std::to_string(cardmodel::kAlarmParentDeviceId) + "/" + alarm.devicePath;
        for (const Kind kind : {Kind::Raised, Kind::Cleared}) {
            const auto notification = notificationOf(event(kind, alarm.statusChannel), device);
            ASSERT_TRUE(notification.has_value()) << alarm.name;
            EXPECT_EQ(notification->alarm, &alarm);
            EXPECT_EQ(textOf(*notification), std::string(alarm.name) + " " +
                                                 (kind == Kind::Raised ? "raised" : "cleared"));
        }
    }
}

TEST(NotificationTest, TextAndEnvironmentCarryTheMeasureAndThresholdWhereKnown) {
    const struct Case {
        std::optional<double> measure;
        std::optional<double> threshold;
        const char* text;
        std::vector<std::string> extra; // after CHANNEL
    } cases[] = {
        {std::nullopt, std::nullopt, "overheat raised", {}},
        {52.3, 45.0, "overheat raised: 52.3 °C, threshold 45 °C", {"MEASURE=52.3", "THRESHOLD=45"}},
        {52.126, std::nullopt, "overheat raised: 52.13 °C", {"MEASURE=52.126"}},
        {std::nullopt, 45.5, "overheat raised: threshold 45.5 °C", {"THRESHOLD=45.5"}},
    };
    for (const auto& c : cases) {
        auto logged = event(cdsapi::AlarmEvent::Raised, kOverheat);
        logged.measure = c.measure;
        logged.threshold = c.threshold;
        const auto notification = notificationOf(logged, "20/Environment");
        ASSERT_TRUE(notification);
        EXPECT_EQ(textOf(*notification), c.text);
        std::vector<std::string> expected = {
            std::string("PATH=") + kCommandPath,
            "ALARM=overheat",
            "STATE=raised",
            "TIME=1800000000",
            std::string("TEXT=") + c.text,
            "SEQ=41",
            "DEVICE=20/Environment",
            "CHANNEL=" + kOverheat,
        };
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(environmentOf(*notification), expected);
    }
}

TEST(NotificationTest, EveryStateHasItsOwnName) {
    std::vector<std::string> names;
    for (const auto& state : states()) {
        names.push_back(state.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

} // namespace
} // namespace cardnotifyd
