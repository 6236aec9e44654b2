// The store in trouble while both daemons' objects run on it: held under an exclusive lock by
// another process for longer than a call waits, or not readable. Each failing call is reported
// in clear words, the objects keep running, and the next evaluation or pass after the trouble
// has ended catches up.
#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"
#include "cardalarmd/tasks/BackupTimeByCardTask.h"
#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "cardalarmd/tests/ThresholdAlarms.h"
#include "testsupport/FdCapture.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace alarmtest {
namespace {

using namespace orx::kivpowermisc;
using orx::kivscheduleservice::ScheduledBatteryTestCdsDb;
using orx::kivscheduleservice::ScheduleServiceBatteryTest;

constexpr const char* kStatus = "PowerDistribution.Status.BatteryBackupTimeLowByCard";
constexpr const char* kMeasure = "PowerDistribution.Measure.RemainingTime";
constexpr std::int32_t kWeek = 7 * 24 * 60 * 60;

// Whether another connection holds a write lock on the store right now (takes it for a moment
// when nobody does).
bool writeLocked(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const int code = sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return code == SQLITE_BUSY;
}

class StoreTroubleTest : public AlarmStoreFixture {
protected:
    // A weekly schedule several weeks in the past: every pass moves it on by a week.
    void seedSchedule() {
        qz::proto::toolkitStruct settings;
        auto* list = settings.mutable_schedule_service();
        list->add_battery_test();
        auto* element = list->add_battery_test();
        element->mutable_enable()->set_value(true);
        element->mutable_recurrence()->set_value(1);
        element->mutable_start_time()->set_value(mStart);
        mClient->oob().set(ScheduledBatteryTestCdsDb::kSettingsKey, settings);
    }
    std::int32_t startTime() {
        return mClient->oob()
            .get(ScheduledBatteryTestCdsDb::kSettingsKey)
            .schedule_service()
            .battery_test(1)
            .start_time()
            .value();
    }
    static void execDue(IPowerTask& task) {
        task.setLastRunTime(std::time(nullptr) - task.interval() - 1);
        task.exec();
    }

    const std::int32_t mStart = static_cast<std::int32_t>(std::time(nullptr)) - 10 * kWeek;
};

TEST_F(StoreTroubleTest, ExclusiveLockLongerThanACallWaitsIsReportedThenCaughtUp) {
    // The alarm is set but not due: the next evaluation has to clear it.
    setSettings(ThresholdAlarm<BackupTimeByCardCds>::settings(true, 1));
    setChannel(powerBank(), kMeasure, qz::CValue(std::uint32_t{6000}));
    BackupTimeByCardTask task;
    task.init();
    setChannel(powerBank(), kStatus, qz::CValue(true));
    seedSchedule();
    cdsapi::CdsAccessor daemonAccessor("KIV Schedule Daemon", true);
    ScheduleServiceBatteryTest service(
        std::make_unique<ScheduledBatteryTestCdsDb>(&daemonAccessor, orx::common::Uuid()));

    std::string passOut;
    std::string text;
    int lockerStatus = -1;
    std::string lockerErr;
    bool locked = false;
    {
        // Failures are checked after the capture: gtest writes them on standard output.
        testsupport::FdCapture err(2);
        testsupport::FdCapture out(1);
        // Longer than two of the store's waits for a lock (5 s each). The shell waits for a lock
        // that someone holds for a moment, stops at once if it cannot take it (-bail), and says
        // when it holds it: taking the lock to look for it could make the shell give up.
        testsupport::Process locker("/usr/bin/sqlite3",
                                    {"-bail", mStore.path(), ".timeout 20000", "BEGIN EXCLUSIVE;",
                                     ".shell echo locked", ".shell sleep 11", "COMMIT;"});
        locked =
            locker.waitForOut("locked", std::chrono::seconds(20)) && writeLocked(mStore.path());
        // One after the other: the calls of a process share one connection, so a second call
        // would wait behind the first and outlast the lock.
        execDue(task);
        service.exec();
        lockerStatus = locker.wait(std::chrono::seconds(20)).value_or(-1);
        lockerErr = locker.err();
        text = err.text();
        passOut = out.text();
    }
    ASSERT_TRUE(locked) << lockerErr;
    EXPECT_EQ(lockerStatus, 0) << lockerErr;
    EXPECT_NE(passOut.find("schedule 0 not written back, retried at the next pass: "),
              std::string::npos)
        << passOut;
    EXPECT_NE(passOut.find("database is locked"), std::string::npos) << passOut;
    EXPECT_EQ(text.rfind("Backup time task excute exception: setChannelCValue", 0), 0U) << text;
    EXPECT_NE(text.find("database is locked"), std::string::npos) << text;
    EXPECT_EQ(value(powerBank(), kStatus), qz::CValue(true));
    EXPECT_EQ(startTime(), mStart);

    // The lock is gone: both catch up.
    execDue(task);
    EXPECT_EQ(value(powerBank(), kStatus), qz::CValue(false));
    // The move that could not be written was not made: this pass decides it again, once.
    service.exec();
    EXPECT_EQ(startTime(), mStart + kWeek);
}

// Tests run as root here, where file modes do not stop anything: checked, then skipped.
TEST_F(StoreTroubleTest, UnreadableStoreIsReportedAtStartUp) {
    ASSERT_EQ(chmod(mStore.path().c_str(), 0), 0);
    const bool bites = access(mStore.path().c_str(), R_OK) != 0;
    if (!bites) {
        chmod(mStore.path().c_str(), 0600);
        GTEST_SKIP() << "running with privileges that ignore file modes (root): an unreadable "
                        "store cannot be made";
    }
    testsupport::FdCapture err(2);
    EXPECT_THROW(cdsapi::CdsAccessor("KIV Schedule Daemon", true), cdsapi::CdsError);
    chmod(mStore.path().c_str(), 0600);
}

} // namespace
} // namespace alarmtest
