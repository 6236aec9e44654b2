// A restore of a backup taken before a due time brings the schedule back as it was before its
// test started. The store's record of starts is history that a restore keeps: the pass finds the
// occurrence started and moves the schedule on as if it had run, whatever second of the due
// window the restore comes at.
#include "batterytestd/tests/PassFixture.h"

#include "batterytestd/schedule/DueCheck.h"

#include "orx/common/time/Calendar.h"

#include "testsupport/RawSql.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace batterytestd_test {
namespace {

using orx::kivscheduleservice::kDueAfter;
using orx::kivscheduleservice::kDueBefore;

// batterytestd's passes come every 15 s.
constexpr std::int32_t kPassSeconds = 15;

class RestoredSchedule : public PassFixture {};

// The restore's effect on the schedules, right after the pass at `at` or at any second before
// the next pass: the settings record as the backup holds it (taken before the start), with the
// reload it brings; the record of starts stays. For each phase of the passes' beat, the first
// pass inside the window starts the test; the restore comes at each second from then on to the
// window's end; the passes go on until the start time is missed.
TEST_F(RestoredSchedule, AtAnySecondOfTheDueWindowStartsTheTestOnce) {
    const std::int32_t due = mNow;
    mStore.countActionWrites();
    int tried = 0;
    int doubleStarts = 0;
    for (std::int32_t firstPass = -kDueBefore; firstPass < -kDueBefore + kPassSeconds;
         ++firstPass) {
        for (std::int32_t restoreAt = firstPass; restoreAt <= kDueAfter; ++restoreAt) {
            SCOPED_TRACE("first pass at " + std::to_string(firstPass) + " s, restored at " +
                         std::to_string(restoreAt) + " s from the start time");
            // A weekly quick test and a one-time test until low.
            seed({Schedule{true, 1, 0, 0, due, 0}, Schedule{true, 0, 1, 0, due, 0}});
            testsupport::rawSql(mStore.path(), "DELETE FROM action_writes; DELETE FROM audit;"
                                               " DELETE FROM test_starts");
            const qz::proto::toolkitStruct backup = mStore.readSettings();
            bool restored = false;
            bool seenRestored = false; // by a pass inside the window
            // Four passes: the last one finds the start time missed.
            for (std::int32_t at = firstPass; at < firstPass + 4 * kPassSeconds;
                 at += kPassSeconds) {
                mNow = due + at;
                seenRestored = seenRestored || (restored && at <= kDueAfter);
                pass();
                if (!restored && restoreAt < at + kPassSeconds) {
                    mStore.writeSettings(backup);
                    mDb->load();
                    restored = true;
                }
            }
            ++tried;
            const std::size_t quick = mStore.actionWrites(kStartTest);
            const std::size_t untilLow = mStore.actionWrites(kStartTestUntilLow);
            doubleStarts += (quick > 1 ? 1 : 0) + (untilLow > 1 ? 1 : 0);
            EXPECT_EQ(quick, 1U);
            EXPECT_EQ(untilLow, 1U);
            // Moved on as if it had run, with the start the record holds.
            const qz::proto::BatteryTest weekly = mStore.element(1);
            EXPECT_EQ(weekly.start_time().value(), due + kWeek);
            EXPECT_EQ(weekly.last_scheduled_time().value(), due + firstPass);
            EXPECT_TRUE(weekly.enable().value());
            // Ended as if it had run; restored after the window, it stays as a one-time
            // schedule whose start time passed unseen stays.
            const qz::proto::BatteryTest once = mStore.element(2);
            EXPECT_EQ(once.last_scheduled_time().value(), seenRestored ? due + firstPass : 0);
            EXPECT_NE(once.enable().value(), seenRestored);
        }
    }
    mNow = due;
    std::cout << "restores tried: " << tried << ", tests started twice: " << doubleStarts
              << std::endl;
    EXPECT_EQ(doubleStarts, 0);
}

// What the pass says of an occurrence it finds started, and what it leaves: no test, no audit
// record, the schedule moved on with the recorded start as its last.
TEST_F(RestoredSchedule, AnOccurrenceFoundStartedIsToldInOneLineAndNotStarted) {
    const std::int32_t due = mNow;
    seed({Schedule{true, 1, 2, 300, due, 0}});
    const qz::proto::toolkitStruct backup = mStore.readSettings();
    mNow = due - 15;
    pass();
    testsupport::rawSql(mStore.path(), "DELETE FROM audit");
    mStore.writeSettings(backup);
    mDb->load();
    mStore.countActionWrites();

    mNow = due + 14;
    EXPECT_EQ(pass(), "start test...\n"
                      "schedule 0 (id 7): its test due at " +
                          orx::common::time::formatLocalTime(due) + " started at " +
                          orx::common::time::formatLocalTime(due - 15) +
                          " already, not started again\n"
                          "update schedule OOB..\n");
    EXPECT_EQ(mStore.actionWrites(), 0U);
    EXPECT_EQ(mStore.auditCount(), 0U);
    EXPECT_EQ(startTime(), due + kWeek);
    EXPECT_EQ(mStore.element(1).last_scheduled_time().value(), due - 15);
    EXPECT_EQ(mDb->entries().at(0).mLastScheduledTime, due - 15);
    EXPECT_EQ(pass(), "");
}

// Schedules are told apart by their id, not by their place in the list: the restore brings back
// a schedule removed after the backup, and the one that started comes back a place further down.
TEST_F(RestoredSchedule, AScheduleIsKnownByItsIdWhereverTheRestorePutsIt) {
    const std::int32_t due = mNow;
    seed({Schedule{true, 1, 1, 0, due + 3600, 0}, Schedule{true, 1, 0, 0, due, 0}});
    const qz::proto::toolkitStruct backup = mStore.readSettings();
    qz::proto::toolkitStruct removed = backup;
    removed.mutable_schedule_service()->mutable_battery_test()->DeleteSubrange(1, 1);
    mStore.writeSettings(removed);
    mDb->load();
    mStore.countActionWrites();
    mNow = due - 5;
    pass();
    ASSERT_EQ(mStore.actionWrites(kStartTest), 1U);

    mStore.writeSettings(backup);
    mDb->load();
    mNow = due + 10;
    pass();
    EXPECT_EQ(mStore.actionWrites(kStartTest), 1U);
    EXPECT_EQ(mStore.element(2).start_time().value(), due + kWeek);
    EXPECT_EQ(mStore.element(2).last_scheduled_time().value(), due - 5);
}

// The store's own restore, of a backup taken 8 s before the due time, right after the pass
// started the test: the pass inside the same window starts nothing more.
TEST_F(RestoredSchedule, TheStoresRestoreRightAfterAStartStartsNothingMore) {
    const std::int32_t due = mNow;
    seed({Schedule{true, 1, 0, 0, due, 0}});
    const std::string backup = mStore.path() + ".backup";
    mStore.admin().backup(backup, false);
    mNow = due - 5;
    ASSERT_EQ(mStore.auditCount(), 0U);
    pass();
    ASSERT_EQ(mStore.action(kStartTest), qz::CValue(false));
    mStore.admin().restore(backup);
    // The restored record's new version reaches the schedules through their subscription.
    ASSERT_TRUE(testsupport::waitFor([&] { return mDb->entries().at(0).mStartTime == due; }));
    // The record of starts is history: the restore keeps the store's own.
    ASSERT_EQ(testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM test_starts"), 1);

    mNow = due + 10;
    pass();
    EXPECT_EQ(mStore.action(kStartTest), qz::CValue()); // as restored: not written again
    EXPECT_EQ(mStore.auditCount(), 1U);
    EXPECT_EQ(startTime(), due + kWeek);
    EXPECT_EQ(mStore.element(1).last_scheduled_time().value(), due - 5);
}

} // namespace
} // namespace batterytestd_test
