#include "cardforms/WatchEvent.h"
#include "cardforms/AlarmCatalog.h"
#include "testsupport/TimeZone.h"

#include "cardmodel/Alarms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using cardforms::StoreChange;
using Kind = StoreChange::Kind;
using json = nlohmann::ordered_json;

constexpr std::int64_t kNow = 1800000000; // 2027-01-15 08:00:00 UTC
const std::string kOverheat = "PowerDistribution.Status.DeviceOverheatByCard";
const std::string kBank = "20/BackupSystem/BackupSystem.PowerBank";

StoreChange channel(Kind kind, std::string device, std::string name, qz::CValue before,
                    qz::CValue after) {
    StoreChange change;
    change.kind = kind;
    change.device = std::move(device);
    change.channel = std::move(name);
    change.before = before;
    change.after = after;
    return change;
}

std::string overheatSettings(std::int32_t threshold, bool withSchedule = false) {
    qz::proto::toolkitStruct record;
    auto* overheat = record.mutable_power_misc()->mutable_device_overheated();
    overheat->mutable_enable()->set_value(true);
    overheat->mutable_threshold()->set_value(threshold);
    if (withSchedule) {
        record.mutable_schedule_service()->add_battery_test()->mutable_id()->set_value(7);
    }
    return record.SerializeAsString();
}

StoreChange settings(Kind kind, std::string before, std::string after) {
    StoreChange change;
    change.kind = kind;
    change.key = "KIV_POWER_MISC";
    change.beforeBytes = std::move(before);
    change.afterBytes = std::move(after);
    return change;
}

// What a channel's new value means is said as such: an alarm's status by the alarm's name, the
// replacement date as a time; any other value, and an alarm status that did not flip, is a
// channel's change.
TEST(WatchEventTest, ChannelsSaidAsWhatTheyMean) {
    const testsupport::ScopedTimeZone zone("UTC0");
    const qz::CValue none;
    const qz::CValue off(false);
    const qz::CValue on(true);
    const std::int32_t unknownDate = std::numeric_limits<std::int32_t>::max();
    struct Case {
        StoreChange change;
        std::string text;
        json members; // a part of the object
    };
    const Case cases[] = {
        {channel(Kind::ChannelChanged, "20/Environment", kOverheat, off, on),
         "overheat raised",
         {{"event", "alarm"}, {"alarm", "overheat"}, {"state", "raised"}}},
        {channel(Kind::ChannelChanged, "20/Environment", kOverheat, on, off),
         "overheat cleared",
         {{"event", "alarm"}, {"alarm", "overheat"}, {"state", "cleared"}}},
        // cardalarmd's first write: raised at once, or no flip at all.
        {channel(Kind::ChannelCreated, "20/Environment", kOverheat, none, on),
         "overheat raised",
         {{"event", "alarm"}, {"state", "raised"}}},
        {channel(Kind::ChannelCreated, "20/Environment", kOverheat, none, off),
         "channel 20/Environment:" + kOverheat + " created: false",
         {{"event", "channel"}, {"change", "created"}, {"old", nullptr}, {"new", false}}},
        // The same channel name on another device is no alarm of cardalarmd's.
        {channel(Kind::ChannelChanged, "21/Environment", kOverheat, off, on),
         "channel 21/Environment:" + kOverheat + " false -> true",
         {{"event", "channel"}}},
        {channel(Kind::ChannelChanged, kBank, cardmodel::kReplacementDateChannel,
                 qz::CValue(unknownDate), qz::CValue(std::int32_t{1861920000})),
         "replacement date 2029-01-01 00:00:00",
         {{"event", "replacement_date"},
          {"replacement_date", 1861920000},
          {"replacement_date_text", "2029-01-01 00:00:00"}}},
        {channel(Kind::ChannelChanged, kBank, cardmodel::kReplacementDateChannel,
                 qz::CValue(std::int32_t{1861920000}), qz::CValue(unknownDate)),
         "replacement date not known",
         {{"event", "replacement_date"}, {"replacement_date", nullptr}}},
        {channel(Kind::ChannelChanged, "20/Environment", "PowerDistribution.Measure.Temperature",
                 qz::CValue(25.0f), qz::CValue(50.5f)),
         "channel 20/Environment:PowerDistribution.Measure.Temperature 25 -> 50.5",
         {{"event", "channel"},
          {"device", "20/Environment"},
          {"change", "changed"},
          {"kind", "float"},
          {"old", 25.0},
          {"new", 50.5},
          {"new_text", "50.5"}}},
        {channel(Kind::ChannelRemoved, "20/Environment", "T", qz::CValue(25.0f), none),
         "channel 20/Environment:T removed",
         {{"change", "removed"}, {"kind", "float"}, {"old", 25.0}, {"new", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto event = cardforms::watchEventOf(c.change, kNow);
        EXPECT_EQ(event.text, c.text);
        EXPECT_EQ(event.json.at("time"), kNow);
        EXPECT_EQ(event.json.at("time_text"), "2027-01-15 08:00:00");
        for (const auto& [name, value] : c.members.items()) {
            EXPECT_EQ(event.json.at(name), value) << name << " in " << event.json.dump();
        }
    }
}

TEST(WatchEventTest, ASettingsChangeNamesTheFieldsThatChanged) {
    struct Case {
        StoreChange change;
        std::string text;
        json fields;
    };
    const std::string field = "power_misc.device_overheated.threshold.value";
    // Only the field that changed, not the record's others.
    const Case cases[] = {
        // The text in the operator's units, the JSON as stored.
        {settings(Kind::SettingsChanged, overheatSettings(6000), overheatSettings(5550)),
         "settings KIV_POWER_MISC changed: overheat threshold 60 °C -> 55.5 °C",
         json::array({{{"field", field}, {"old", 6000}, {"new", 5550}}})},
        // A schedule added: its fields had no value before; one removed: none after.
        {settings(Kind::SettingsChanged, overheatSettings(4500), overheatSettings(4500, true)), "",
         json::array({{{"field", "schedule_service.battery_test[0].id.value"},
                       {"old", nullptr},
                       {"new", 7}}})},
        {settings(Kind::SettingsChanged, overheatSettings(4500, true), overheatSettings(4500)), "",
         json::array({{{"field", "schedule_service.battery_test[0].id.value"},
                       {"old", 7},
                       {"new", nullptr}}})},
        // Bytes that are no record: the change is all that can be said.
        {settings(Kind::SettingsChanged, "\x0a\x01", overheatSettings(4500)),
         "settings KIV_POWER_MISC changed", nullptr},
        {settings(Kind::SettingsCreated, "", overheatSettings(4500)),
         "settings KIV_POWER_MISC created", json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto event = cardforms::watchEventOf(c.change, kNow);
        EXPECT_EQ(event.json.at("event"), "settings");
        EXPECT_EQ(event.json.at("key"), "KIV_POWER_MISC");
        if (!c.text.empty()) {
            EXPECT_EQ(event.text, c.text);
        }
        if (c.fields.is_array() && !c.fields.empty()) {
            const auto& fields = event.json.at("fields");
            EXPECT_NE(std::find(fields.begin(), fields.end(), c.fields[0]), fields.end())
                << event.json.dump();
        } else {
            EXPECT_EQ(event.json.at("fields"), c.fields);
        }
    }
}

// Each alarm's threshold reads as alarm set takes it: its name and its value in its unit.
TEST(WatchEventTest, AThresholdChangeIsSaidInTheAlarmsUnit) {
    struct Case {
        const char* alarm;
        std::int32_t before, after;
        std::string said;
    };
    const Case cases[] = {
        {"overheat", 4500, 4525, "overheat threshold 45 °C -> 45.25 °C"},
        {"overload", 80, 95, "overload threshold 80 % load -> 95 % load"},
        {"capacity", 20, 0, "capacity threshold 20 % -> 0 %"},
        {"backup-time", 5, 10, "backup-time threshold 5 min -> 10 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alarm);
        const auto& alarm = cardforms::findAlarm(c.alarm);
        const auto bytes = [&](std::int32_t threshold) {
            qz::proto::toolkitStruct record;
            alarm.threshold(*record.mutable_power_misc())->set_value(threshold);
            alarm.enable(*record.mutable_power_misc())->set_value(true);
            return record.SerializeAsString();
        };
        const auto event = cardforms::watchEventOf(
            settings(Kind::SettingsChanged, bytes(c.before), bytes(c.after)), kNow);
        EXPECT_EQ(event.text, "settings KIV_POWER_MISC changed: " + c.said);
    }
}

// batterytestd's record of a test it started is an event of its own; any other record, even
// with the same text from another writer, is an audit record.
TEST(WatchEventTest, ATestStartedIsToldFromOtherAuditRecords) {
    cdsapi::AuditRecord record;
    record.seq = 3;
    record.time = 1799990000;
    record.text = "Start Battery Test: test-type=QuickTest; duration=0";
    record.source = cardmodel::kBatteryTestAuditSource;
    const auto started = cardforms::watchEventOf(record, kNow);
    EXPECT_EQ(started.json.at("event"), "test_started");
    EXPECT_EQ(started.json.at("record"), cardforms::jsonOfAuditRecord(record));
    EXPECT_EQ(started.text, "audit " + record.text + " (kiv-schedule)");
    record.source = "";
    EXPECT_EQ(cardforms::watchEventOf(record, kNow).json.at("event"), "audit");
}

} // namespace
