#include "batterytestd/tests/PassFixture.h"
#include "testsupport/TimeZone.h"

#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"

#include "testsupport/FdCapture.h"
#include "testsupport/RawSql.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace batterytestd_test {
namespace {

using testsupport::utcSeconds;

using orx::kivscheduleservice::ScheduleBatteryTest;
using orx::kivscheduleservice::ScheduleServiceBatteryTest;

const char* const kQuickTestStarted = "start test...\n"
                                      "Start Battery Test: test-type=QuickTest; duration=0\n"
                                      "update schedule OOB..\n";

// The pass at a fixed time `mNow`, against a seeded store.
using Pass = PassFixture;

Schedule weekly(std::int32_t start, std::int32_t testType = 0, std::int32_t duration = 0) {
    return Schedule{true, 1, testType, duration, start, 0};
}

struct EdgeCase {
    const char* name;
    std::int32_t startMinusNow;
    bool due;
    bool missed;
};

class PassWindow : public Pass, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(PassWindow, StartsOnlyInsideTheWindow) {
    const EdgeCase& c = GetParam();
    const std::int32_t start = mNow + c.startMinusNow;
    seed({weekly(start)});
    const std::string out = pass();

    EXPECT_EQ(out, c.due ? kQuickTestStarted : c.missed ? "update schedule OOB..\n" : "");
    EXPECT_EQ(mStore.auditCount(), c.due ? 1U : 0U);
    EXPECT_EQ(mStore.action(kStartTest), c.due ? qz::CValue(false) : qz::CValue());
    EXPECT_EQ(startTime(), c.due || c.missed ? start + kWeek : start);
    EXPECT_EQ(mStore.element(1).last_scheduled_time().value(), c.due ? mNow : 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, PassWindow,
                         ::testing::Values(EdgeCase{"FifteenBefore", 15, true, false},
                                           EdgeCase{"FourteenAfter", -14, true, false},
                                           EdgeCase{"SixteenBefore", 16, false, false},
                                           EdgeCase{"FifteenAfter", -15, false, false},
                                           EdgeCase{"SixteenAfter", -16, false, true}),
                         [](const auto& edge) { return std::string(edge.param.name); });

TEST_F(Pass, DueQuickTestIsStartedAuditedAndMovedOnByOneWeek) {
    seed({weekly(mNow)});
    EXPECT_EQ(pass(), kQuickTestStarted);

    EXPECT_EQ(mStore.action(kStartTest), qz::CValue(false));
    EXPECT_EQ(mStore.action(kStartTestUntilLow), qz::CValue());
    const auto audit = mStore.admin().audit();
    ASSERT_EQ(audit.size(), 1U);
    EXPECT_EQ(audit[0].facility, 5);
    EXPECT_EQ(audit[0].severity, 4);
    EXPECT_EQ(audit[0].id, 0xF02500U);
    EXPECT_EQ(audit[0].text, "Start Battery Test: test-type=QuickTest; duration=0");
    EXPECT_EQ(audit[0].source, "kiv-schedule");
    EXPECT_EQ(audit[0].interfaceName + audit[0].interfaceAddress + audit[0].interfaceUser, "");

    const qz::proto::BatteryTest element = mStore.element(1);
    EXPECT_TRUE(element.enable().value());
    EXPECT_EQ(element.start_time().value(), mNow + kWeek);
    EXPECT_EQ(element.last_scheduled_time().value(), mNow);
    const ScheduleBatteryTest& entry = mDb->lockEntry(0).entry();
    EXPECT_EQ(entry.mStartTime, mNow + kWeek);
    EXPECT_FALSE(entry.mModified);
    // Among the starts: the schedule's id, the start time it was due at, when it started.
    EXPECT_EQ(testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM test_starts"), 1);
    EXPECT_EQ(testsupport::rawSqlCount(
                  mStore.path(), "SELECT COUNT(*) FROM test_starts WHERE schedule = 7 AND"
                                 " due = " +
                                     std::to_string(mNow) + " AND time = " + std::to_string(mNow)),
              1);

    // The same time again is a week before the next start.
    EXPECT_EQ(pass(), "");
}

TEST_F(Pass, EachTestTypeWritesItsActionChannel) {
    struct Case {
        std::int32_t testType;
        const char* channel;
        qz::CValue value;
        const char* name;
    };
    const std::vector<Case> cases{
        {0, kStartTest, qz::CValue(false), "QuickTest"},
        {1, kStartTestUntilLow, qz::CValue(false), "TestUntilLow"},
        {2, kStartTestWithDuration, qz::CValue(std::int32_t{300}), "TestWithDuration"},
    };
    std::vector<Schedule> schedules;
    std::string expected;
    for (const Case& c : cases) {
        schedules.push_back(weekly(mNow, c.testType, 300));
        expected += std::string("start test...\nStart Battery Test: test-type=") + c.name +
                    "; duration=300\nupdate schedule OOB..\n";
    }
    seed(schedules);
    EXPECT_EQ(pass(), expected);
    for (const Case& c : cases) {
        EXPECT_EQ(mStore.action(c.channel), c.value) << c.name;
    }
    EXPECT_EQ(mStore.action(kStartTestWithDuration).kind(), qz::CValue::Int32);
    EXPECT_EQ(mStore.auditCount(), 3U);
}

TEST_F(Pass, OnceDueRunsOnceAndIsDisabled) {
    seed({Schedule{true, 0, 0, 0, mNow, 0}});
    EXPECT_EQ(pass(), kQuickTestStarted);
    EXPECT_FALSE(mStore.element(1).enable().value());
    EXPECT_EQ(mStore.element(1).start_time().value(), mNow);
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(mStore.auditCount(), 1U);
}

TEST_F(Pass, OnceFoundLateNeverRunsAndStaysEnabled) {
    seed({Schedule{true, 0, 0, 0, mNow - 16, 0}});
    const std::string before = mStore.readSettings().SerializeAsString();
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(mStore.readSettings().SerializeAsString(), before);
    EXPECT_EQ(mStore.auditCount(), 0U);
    EXPECT_EQ(mStore.action(kStartTest), qz::CValue());
}

TEST_F(Pass, WeeksLateMovesOneWeekPerPass) {
    const std::int32_t start = mNow - 3 * kWeek - 60;
    seed({weekly(start)});
    for (int shifts = 1; shifts <= 4; ++shifts) {
        EXPECT_EQ(pass(), "update schedule OOB..\n") << shifts;
        EXPECT_EQ(startTime(), start + shifts * kWeek) << shifts;
    }
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(mStore.auditCount(), 0U);
    EXPECT_EQ(mStore.action(kStartTest), qz::CValue());
}

TEST_F(Pass, UnknownTestTypeStartsNothingButCountsAsRun) {
    seed({weekly(mNow, 3)});
    EXPECT_EQ(pass(), "start test...\nupdate schedule OOB..\n");
    for (const char* channel : {kStartTest, kStartTestUntilLow, kStartTestWithDuration}) {
        EXPECT_EQ(mStore.action(channel), qz::CValue()) << channel;
    }
    EXPECT_EQ(mStore.auditCount(), 0U);
    EXPECT_EQ(startTime(), mNow + kWeek);
    EXPECT_EQ(mStore.element(1).last_scheduled_time().value(), mNow);
    // Not among the starts: a restore of the schedule as it was tries it again.
    EXPECT_EQ(testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM test_starts"), 0);
}

// Not moved on, but its start is recorded: a pass inside the same window starts nothing more.
TEST_F(Pass, UnknownRecurrenceStartsOnceAndRecordsTheStart) {
    seed({Schedule{true, 7, 0, 0, mNow, 0}});
    EXPECT_EQ(pass(), "start test...\nStart Battery Test: test-type=QuickTest; duration=0\n"
                      "update schedule OOB..\n");
    EXPECT_EQ(pass(), "");
    const qz::proto::BatteryTest element = mStore.element(1);
    EXPECT_EQ(element.start_time().value(), mNow);
    EXPECT_TRUE(element.enable().value());
    EXPECT_EQ(element.last_scheduled_time().value(), mNow);
    EXPECT_EQ(mStore.auditCount(), 1U);
}

TEST_F(Pass, DisabledScheduleIsLeftAlone) {
    seed({Schedule{false, 1, 0, 0, mNow, 0}, Schedule{false, 1, 0, 0, mNow - kWeek, 0}});
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(mStore.auditCount(), 0U);
}

// The daemon's own write-backs do not reload the store, so the record keeps its day of month.
TEST_F(Pass, MonthlyScheduleKeepsItsDayAcrossWriteBacks) {
    seed({Schedule{true, 2, 0, 0, static_cast<std::int32_t>(utcSeconds(2001, 1, 31, 10)), 0}});
    EXPECT_EQ(pass(), "Before shift: startTime = 2001-01-31 10:00:00\n"
                      "After Shift: startTime = 2001-02-28 10:00:00\n"
                      "update schedule OOB..\n");
    EXPECT_EQ(pass(), "Before shift: startTime = 2001-02-28 10:00:00\n"
                      "After Shift: startTime = 2001-03-31 10:00:00\n"
                      "update schedule OOB..\n");
    EXPECT_EQ(startTime(), utcSeconds(2001, 3, 31, 10));
}

// A start that cannot be recorded starts nothing: the pass goes on to the later schedules, the
// failure is told once, and the tests start at the next pass that can record them, inside the
// same window, once each.
TEST_F(Pass, UnrecordableStartStartsNothingAndIsRetried) {
    seed({weekly(mNow), weekly(mNow)});
    mStore.countActionWrites();
    const qz::proto::toolkitStruct before = mStore.readSettings();
    mStore.corruptSchedules();
    // The reload of the damaged record is told by the notification thread: before the pass.
    ASSERT_TRUE(testsupport::waitFor([&] { return mDb->loadFailing(); }));

    const std::string out = pass();
    EXPECT_EQ(out, "start test...\n"
                   "schedule 0 not started, retried at the next pass: get: settings record "
                   "\"KIV_SCHEDULE_SERVICE\" does not parse (1 bytes)\n"
                   "start test...\n");
    EXPECT_EQ(pass(), "start test...\nstart test...\n"); // still failing: not told again
    EXPECT_EQ(mStore.actionWrites(), 0U);
    EXPECT_EQ(mStore.auditCount(), 0U);

    qz::proto::toolkitStruct restored = before;
    *restored.mutable_schedule_service()->add_battery_test() =
        toElement(Schedule{false, 1, 0, 0, mNow, 0});
    mStore.writeSettings(restored);
    ASSERT_TRUE(testsupport::waitFor([&] { return mDb->size() == 3U && !mDb->loadFailing(); }));
    EXPECT_EQ(pass(), std::string("start test...\n"
                                  "schedules written back again after 4 failed write-backs\n") +
                          std::string(kQuickTestStarted).substr(14) + kQuickTestStarted);
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(mStore.auditCount(), 2U);
    EXPECT_EQ(mStore.actionWrites(kStartTest), 2U);
    EXPECT_EQ(startTime(), mNow + kWeek);
    EXPECT_EQ(mStore.element(2).start_time().value(), mNow + kWeek);
}

// The missed schedules' moves start no test: their one commit failing says they were not written
// back, naming the first of them, told once; they are made once the record reads.
TEST_F(Pass, UnwritableMovesAreToldNotWrittenBackAndAreRetried) {
    seed({weekly(mNow + 3600), weekly(mNow - 60), weekly(mNow - 120)});
    const qz::proto::toolkitStruct before = mStore.readSettings();
    mStore.corruptSchedules();
    ASSERT_TRUE(testsupport::waitFor([&] { return mDb->loadFailing(); }));

    EXPECT_EQ(pass(), "schedule 1 not written back, retried at the next pass: get: settings "
                      "record \"KIV_SCHEDULE_SERVICE\" does not parse (1 bytes)\n");
    EXPECT_EQ(pass(), "");

    mStore.writeSettings(before);
    ASSERT_TRUE(testsupport::waitFor([&] { return !mDb->loadFailing(); }));
    EXPECT_EQ(pass(), "schedules written back again after 2 failed write-backs\n"
                      "update schedule OOB..\nupdate schedule OOB..\n");
    EXPECT_EQ(startTime(), mNow + 3600);
    EXPECT_EQ(mStore.element(2).start_time().value(), mNow - 60 + kWeek);
    EXPECT_EQ(mStore.element(3).start_time().value(), mNow - 120 + kWeek);
    EXPECT_EQ(mStore.auditCount(), 0U);
}

// An operator's copy read before a test started is stale once the start is written back: a
// write of it made conditional on the version read is refused, so the old start time never
// comes back and the test is not started twice.
TEST_F(Pass, StaleCopyCannotBringBackAStartedTest) {
    seed({weekly(mNow), weekly(mNow + 3600)});
    const std::int64_t version = mStore.admin().settingsVersion(kScheduleKey);
    qz::proto::toolkitStruct copy = mStore.readSettings();
    EXPECT_EQ(pass(), kQuickTestStarted);

    copy.mutable_schedule_service()->mutable_battery_test(2)->mutable_duration()->set_value(60);
    EXPECT_THROW(mStore.admin().setSettingsBytes(kScheduleKey, copy.SerializeAsString(), version),
                 cdsapi::VersionConflict);
    EXPECT_EQ(startTime(), mNow + kWeek);
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(mStore.auditCount(), 1U);
}

// Catching up costs one write of the record per pass, not one per schedule: a thousand weekly
// schedules a week late are all moved on by one pass, in one commit.
TEST_F(Pass, CatchUpOfManySchedulesIsOneCommit) {
    seed(std::vector<Schedule>(1000, weekly(mNow - kWeek + 60)));
    const std::int64_t before = mStore.admin().settingsVersion(kScheduleKey);
    const std::string out = pass();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1000);
    EXPECT_EQ(mStore.admin().settingsVersion(kScheduleKey), before + 1);
    const qz::proto::toolkitStruct record = mStore.readSettings();
    for (int i = 1; i <= 1000; ++i) {
        ASSERT_EQ(record.schedule_service().battery_test(i).start_time().value(), mNow + 60) << i;
    }
    EXPECT_EQ(pass(), "");
}

class PassWithoutBackupSystem : public Pass {
protected:
    PassWithoutBackupSystem() : PassFixture(false) {}
};

TEST_F(PassWithoutBackupSystem, LookupFailureIsReportedAndTheScheduleMovesOn) {
    seed({weekly(mNow)});
    const std::string out = pass();
    EXPECT_EQ(out.rfind("start test...\ngetDeviceId/getChannelId failed, err: ", 0), 0U) << out;
    EXPECT_EQ(out.substr(out.size() - 22), "update schedule OOB..\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_EQ(mStore.auditCount(), 0U);
    EXPECT_EQ(startTime(), mNow + kWeek);
    EXPECT_EQ(testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM test_starts"), 0);
}

TEST(PassWithoutStore, DoesNothing) {
    ScheduleServiceBatteryTest service(nullptr);
    testsupport::FdCapture out(1);
    service.exec();
    service.terminate();
    EXPECT_EQ(out.text(), "");
}

} // namespace
} // namespace batterytestd_test
