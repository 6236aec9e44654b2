#include "batterytestd/tests/SeededStore.h"
#include "testsupport/TimeZone.h"

#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"

#include "testsupport/FdCapture.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace batterytestd_test {
namespace {

using testsupport::utcSeconds;

using orx::kivscheduleservice::ScheduleBatteryTest;
using orx::kivscheduleservice::ScheduledBatteryTestCdsDb;

class ScheduleStore : public ::testing::Test {
protected:
    ScheduleBatteryTest entry(std::size_t index) {
        ScheduleBatteryTest out(false, ScheduleBatteryTest::Once, ScheduleBatteryTest::QuickTest, 0,
                                0, 0);
        EXPECT_TRUE(mDb->getEntry(index, out));
        return out;
    }

    SeededStore mStore;
    cdsapi::CdsAccessor mAccessor{"KIV Schedule Daemon", true, mStore.path()};
    std::unique_ptr<ScheduledBatteryTestCdsDb> mDb =
        std::make_unique<ScheduledBatteryTestCdsDb>(&mAccessor, orx::common::Uuid());
};

TEST_F(ScheduleStore, LoadSkipsTheFirstElement) {
    const std::int32_t start = static_cast<std::int32_t>(utcSeconds(2024, 3, 31, 10));
    mStore.writeSchedules({{true, 2, 2, 300, start, 1000}, {false, 0, 1, 0, start + 60, 0}});
    testsupport::FdCapture out(1);
    mDb->load();
    EXPECT_EQ(out.text(), "mStartDay = 31\nmStartDay = 31\n");
    ASSERT_EQ(mDb->size(), 2U);
    const ScheduleBatteryTest first = entry(0);
    EXPECT_EQ(first.toString(), "Enabled=1; mTestType=TestWithDuration; mRecurrence=EveryMonth; "
                                "mStartTime=2024-03-31 10:00:00; mLastScheduledTime=1970-01-01 "
                                "00:16:40; mStartDay=31; mDuration=300; mModified=0");
    const ScheduleBatteryTest second = entry(1);
    EXPECT_FALSE(second.isEnabled());
    EXPECT_EQ(second.mRecurrence, ScheduleBatteryTest::Once);
    EXPECT_EQ(second.mTestType, ScheduleBatteryTest::TestUntilLow);
    EXPECT_EQ(second.mStartTime, start + 60);
}

TEST_F(ScheduleStore, ShortOrMissingListsGiveNoEntries) {
    struct Case {
        const char* name;
        std::optional<int> elements; // nullopt: no list in the record
    };
    for (const Case& c :
         std::vector<Case>{{"one element", 1}, {"empty list", 0}, {"no list", {}}}) {
        qz::proto::toolkitStruct settings;
        settings.mutable_power_misc()->mutable_battery_lcm()->mutable_enable()->set_value(true);
        if (c.elements) {
            auto* list = settings.mutable_schedule_service();
            for (int i = 0; i < *c.elements; ++i) {
                *list->add_battery_test() = toElement(Schedule{});
            }
        }
        mStore.writeSettings(settings);
        mDb->load();
        EXPECT_EQ(mDb->size(), 0U) << c.name;
    }
}

TEST_F(ScheduleStore, AbsentStartTimeReadsAsTheEpoch) {
    Schedule schedule;
    schedule.startTime.reset();
    mStore.writeSchedules({schedule});
    mDb->load();
    ASSERT_EQ(mDb->size(), 1U);
    EXPECT_EQ(entry(0).mStartTime, 0);
}

TEST_F(ScheduleStore, GetEntryPastTheEndReportsAndLeavesTheCopy) {
    mStore.writeSchedules({Schedule{}, Schedule{}});
    mDb->load();
    ScheduleBatteryTest out(true, ScheduleBatteryTest::EveryMonth, ScheduleBatteryTest::QuickTest,
                            1234, 5, 6);
    testsupport::FdCapture capture(1);
    EXPECT_FALSE(mDb->getEntry(5, out));
    const std::string text = capture.text();
    EXPECT_EQ(text.rfind("ScheduledShutdownCdsDb::getEntry fail, reason: ", 0), 0U) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(out.mStartTime, 1234);
    EXPECT_EQ(out.mDuration, 6U);
    EXPECT_THROW(mDb->getEntry(5), std::out_of_range);
    EXPECT_THROW(mDb->lockEntry(2), std::out_of_range);
}

TEST_F(ScheduleStore, UpdateWritesOnlyEnabledStartAndLastTime) {
    mStore.writeSchedules({{true, 1, 2, 300, 5000, 100}});
    mDb->load();
    ScheduleBatteryTest changed = entry(0);
    changed.disable();
    changed.mStartTime = 5000 + kWeek;
    changed.mLastScheduledTime = 4990;
    EXPECT_TRUE(mDb->updateEntry(0, changed));

    const qz::proto::BatteryTest element = mStore.element(1);
    EXPECT_FALSE(element.enable().value());
    EXPECT_EQ(element.start_time().value(), 5000 + kWeek);
    EXPECT_EQ(element.last_scheduled_time().value(), 4990);
    EXPECT_EQ(element.id().value(), 7);
    EXPECT_EQ(element.recurrence().value(), 1);
    EXPECT_EQ(element.test_type().value(), 2);
    EXPECT_EQ(element.duration().value(), 300);
    EXPECT_EQ(mStore.element(0).SerializeAsString(), toElement(Schedule{}).SerializeAsString());

    // The next write-back of the same schedule finds it under its new start time.
    changed.mStartTime += kWeek;
    EXPECT_TRUE(mDb->updateEntry(0, changed));
    EXPECT_EQ(mStore.element(1).start_time().value(), 5000 + 2 * kWeek);
}

TEST_F(ScheduleStore, UpdateWritesNothingWhereTheScheduleIsNotFound) {
    mStore.writeSchedules({{true, 1, 0, 0, 5000, 0}, {true, 1, 0, 0, 9000, 0}});
    mDb->load();
    ScheduleBatteryTest first = entry(0);
    first.mStartTime += kWeek;

    struct Case {
        const char* name;
        std::function<void()> change; // what the user did meanwhile
        std::size_t index;
    };
    const std::vector<Case> cases{
        {"index past the list", [] {}, 1},
        {"schedule removed",
         [&] {
             mStore.writeSchedules({{true, 1, 0, 0, 9000, 0}});
         },
         0},
        {"start time changed",
         [&] {
             mStore.writeSchedules({{true, 1, 0, 0, 6000, 0}});
         },
         0},
        {"disabled by the user",
         [&] {
             mStore.writeSchedules({{false, 1, 0, 0, 5000, 0}});
         },
         0},
        {"no list", [&] { mStore.writeSettings(qz::proto::toolkitStruct()); }, 0},
    };
    for (const Case& c : cases) {
        mStore.writeSchedules({{true, 1, 0, 0, 5000, 0}});
        c.change();
        const std::string before = mStore.readSettings().SerializeAsString();
        EXPECT_FALSE(mDb->updateEntry(c.index, first)) << c.name;
        EXPECT_EQ(mStore.readSettings().SerializeAsString(), before) << c.name;
    }
}

// The user changed what the write-back does not write: the move is written, their change stays.
TEST_F(ScheduleStore, UpdateKeepsTheUsersTestTypeDurationAndRecurrence) {
    const std::vector<Schedule> changes{
        {true, 1, 2, 0, 5000, 0}, {true, 2, 0, 0, 5000, 0}, {true, 1, 0, 60, 5000, 0}};
    for (const Schedule& change : changes) {
        mStore.writeSchedules({{true, 1, 0, 0, 5000, 0}});
        mDb->load();
        ScheduleBatteryTest moved = entry(0);
        moved.mStartTime += kWeek;
        mStore.writeSchedules({change});
        EXPECT_TRUE(mDb->updateEntry(0, moved));
        qz::proto::BatteryTest expected = toElement(change);
        expected.mutable_start_time()->set_value(5000 + kWeek);
        EXPECT_EQ(mStore.element(1).SerializeAsString(), expected.SerializeAsString());
    }
}

TEST_F(ScheduleStore, SettingsChangeReloadsEveryEntry) {
    mStore.writeSchedules({Schedule{}});
    mDb->initialize();
    ASSERT_EQ(mDb->size(), 1U);
    mDb->lockEntry(0).entry().shiftOneWeek();

    mStore.writeSchedules(
        {{true, 1, 0, 0, 100, 0}, {true, 2, 1, 0, 200, 0}, {false, 0, 2, 0, 300, 0}});
    ASSERT_TRUE(testsupport::waitFor([&] { return mDb->size() == 3; }));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(entry(i).mModified) << i;
        EXPECT_EQ(entry(i).mStartTime, static_cast<std::time_t>(100 * (i + 1))) << i;
    }
}

// A valid record with more schedules than a card holds is refused; the schedules stay.
TEST_F(ScheduleStore, TooManySchedulesAreRefusedAndTheLastGoodOnesStay) {
    mStore.writeSchedules({{true, 1, 0, 0, 5000, 0}});
    mDb->load();
    {
        testsupport::FdCapture out(1);
        mStore.writeSchedules(std::vector<Schedule>(ScheduledBatteryTestCdsDb::kMaxSchedules + 1));
        try {
            mDb->load();
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("1001 schedules, more than the 1000 accepted"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(out.text(), ""); // nothing printed per schedule
    }
    ASSERT_EQ(mDb->size(), 1U);
    EXPECT_EQ(entry(0).mStartTime, 5000);

    mStore.writeSchedules(std::vector<Schedule>(ScheduledBatteryTestCdsDb::kMaxSchedules));
    testsupport::FdCapture out(1);
    mDb->load();
    EXPECT_EQ(mDb->size(), ScheduledBatteryTestCdsDb::kMaxSchedules);
}

// A passing store error must not drop the schedules until the next change.
TEST_F(ScheduleStore, FailedReloadKeepsTheSchedules) {
    mStore.writeSchedules({{true, 1, 0, 0, 5000, 0}, {true, 2, 1, 0, 9000, 0}});
    mDb->initialize();
    ASSERT_EQ(mDb->size(), 2U);

    // A record that no longer parses, written behind the client's back.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(mStore.path().c_str(), &raw), SQLITE_OK);
    const int result =
        sqlite3_exec(raw, "UPDATE settings SET value = x'ff' WHERE key = 'KIV_SCHEDULE_SERVICE'",
                     nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    ASSERT_EQ(result, SQLITE_OK);

    EXPECT_THROW(mDb->load(), std::exception);
    ASSERT_EQ(mDb->size(), 2U);
    EXPECT_EQ(entry(0).mStartTime, 5000);
    EXPECT_EQ(entry(1).mStartTime, 9000);
}

} // namespace
} // namespace batterytestd_test
