#include "batterytestd/tests/SeededStore.h"

#include <cstdlib>

#include "testsupport/ExampleDevice.h"
#include "testsupport/RawSql.h"

namespace batterytestd_test {

qz::proto::BatteryTest toElement(const Schedule& schedule) {
    qz::proto::BatteryTest element;
    element.mutable_id()->set_value(7);
    element.mutable_enable()->set_value(schedule.enabled);
    element.mutable_recurrence()->set_value(schedule.recurrence);
    element.mutable_test_type()->set_value(schedule.testType);
    element.mutable_duration()->set_value(schedule.duration);
    if (schedule.startTime) {
        element.mutable_start_time()->set_value(*schedule.startTime);
    }
    element.mutable_last_scheduled_time()->set_value(schedule.lastScheduledTime);
    return element;
}

SeededStore::SeededStore(bool withBackupSystem)
    : mAdmin(mTemp.path()), mWriter("batterytestd test", true, mTemp.path()) {
    testsupport::seedExampleDevice(mTemp.path());
    mPowerBank = testsupport::deviceAt(mAdmin, 20, {"BackupSystem", "BackupSystem.PowerBank"});
    // Empty action channels: a value in one is a test the daemon started.
    for (const char* channel : {kStartTest, kStartTestUntilLow, kStartTestWithDuration}) {
        mWriter.inBand().setChannelCValue(testsupport::channelAt(mAdmin, mPowerBank, channel),
                                          qz::CValue());
    }
    if (!withBackupSystem) {
        // A device whose tree lacks the battery: its channels, then the two devices.
        testsupport::rawSql(mTemp.path(),
                            "DELETE FROM channels WHERE device = " + std::to_string(mPowerBank) +
                                "; DELETE FROM devices WHERE id = " + std::to_string(mPowerBank) +
                                "; DELETE FROM devices WHERE name = 'BackupSystem'");
        mPowerBank = cdsapi::kInvalidId;
    }
}

void SeededStore::writeSchedules(const std::vector<Schedule>& schedules) {
    std::vector<qz::proto::BatteryTest> elements{toElement(Schedule{})};
    for (const Schedule& schedule : schedules) {
        elements.push_back(toElement(schedule));
        elements.back().mutable_id()->set_value(static_cast<std::int32_t>(5 + elements.size()));
    }
    writeElements(elements);
}

void SeededStore::writeElements(const std::vector<qz::proto::BatteryTest>& elements) {
    qz::proto::toolkitStruct settings;
    auto* list = settings.mutable_schedule_service();
    for (const auto& element : elements) {
        *list->add_battery_test() = element;
    }
    writeSettings(settings);
}

void SeededStore::writeSettings(const qz::proto::toolkitStruct& settings) {
    mWriter.oob().set(kScheduleKey, settings);
}

void SeededStore::corruptSchedules() {
    testsupport::rawSql(path(),
                        "UPDATE settings SET value = x'ff' WHERE key = 'KIV_SCHEDULE_SERVICE'");
}

qz::proto::toolkitStruct SeededStore::readSettings() {
    return mWriter.oob().get(kScheduleKey);
}

qz::proto::BatteryTest SeededStore::element(int index) {
    return readSettings().schedule_service().battery_test(index);
}

qz::CValue SeededStore::action(const std::string& channel) {
    for (const auto& info : mAdmin.channels(mPowerBank)) {
        if (info.name == channel) {
            return info.value;
        }
    }
    return qz::CValue();
}

void SeededStore::countActionWrites() {
    // Kept by every process of the test that opens the store (they inherit the setting), where
    // the library drops a trigger of another writer's on its tables.
    setenv("CDS_STORE_KEPT_TRIGGERS", "action_written", 1); // NOLINT(concurrency-mt-unsafe)
    testsupport::rawSql(
        mTemp.path(),
        "CREATE TABLE IF NOT EXISTS action_writes (channel TEXT NOT NULL);"
        "CREATE TRIGGER IF NOT EXISTS action_written AFTER UPDATE OF value ON channels"
        " WHEN NEW.name LIKE 'PowerDistribution.Action.%'"
        " BEGIN INSERT INTO action_writes (channel) VALUES (NEW.name); END");
}

std::size_t SeededStore::actionWrites(const std::string& channel) {
    std::size_t count = 0;
    for (const char* name : {kStartTest, kStartTestUntilLow, kStartTestWithDuration}) {
        if (channel.empty() || channel == name) {
            count += static_cast<std::size_t>(testsupport::rawSqlCount(
                mTemp.path(),
                std::string("SELECT COUNT(*) FROM action_writes WHERE channel = '") + name + "'"));
        }
    }
    return count;
}

} // namespace batterytestd_test
