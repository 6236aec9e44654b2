// One scheduling pass with the clock near the top of the 32-bit time range, through a real
// store: the test starts, and what is written back to the settings' 32-bit fields is exact or
// not written at all, never a wrapped time.
#include "CaseName.h"
#include "PowerBankStore.h"
#include "TimePoints.h"
#include "testsupport/TimeZone.h"

#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"
#include "cdsapi/CdsAccessor.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace time32 {
namespace {

using orx::kivscheduleservice::ScheduleBatteryTest;
using orx::kivscheduleservice::ScheduledBatteryTestCdsDb;
using orx::kivscheduleservice::ScheduleServiceBatteryTest;

constexpr const char* kSettingsKey = "KIV_SCHEDULE_SERVICE";
constexpr const char* kStartTest = "PowerDistribution.Action.StartTest";
constexpr std::int32_t kLastRunBefore = 1000;

struct PassCase {
    const char* name;
    ScheduleBatteryTest::Recurrence recurrence;
    std::int32_t start;
    std::int64_t now;
    bool wideClockOnly; // the pass's time exists only where time_t has 64 bits
    // The schedule in the settings after the pass.
    bool enabled;
    std::int32_t startTime;
    std::int32_t lastScheduledTime;
};

// Test listings show the case by its name.
void PrintTo(const PassCase& c, std::ostream* out) {
    *out << c.name;
}

class Time32SchedulePass : public ::testing::TestWithParam<PassCase> {
protected:
    void storeSchedule(const PassCase& c) {
        qz::proto::toolkitStruct settings;
        auto* list = settings.mutable_schedule_service();
        list->add_battery_test(); // element 0 is not a schedule
        qz::proto::BatteryTest* test = list->add_battery_test();
        test->mutable_id()->set_value(1);
        test->mutable_enable()->set_value(true);
        test->mutable_recurrence()->set_value(c.recurrence);
        test->mutable_test_type()->set_value(ScheduleBatteryTest::QuickTest);
        test->mutable_duration()->set_value(0);
        test->mutable_start_time()->set_value(c.start);
        test->mutable_last_scheduled_time()->set_value(kLastRunBefore);
        mStore.admin().setSettingsBytes(kSettingsKey, settings.SerializeAsString());
    }

    qz::proto::BatteryTest storedSchedule() {
        qz::proto::toolkitStruct settings;
        EXPECT_TRUE(settings.ParseFromString(mStore.admin().settingsBytes(kSettingsKey).value()));
        EXPECT_EQ(settings.schedule_service().battery_test_size(), 2);
        return settings.schedule_service().battery_test(1);
    }

    testsupport::ScopedTimeZone mUtc{"UTC0"};
    PowerBankStore mStore;
};

TEST_P(Time32SchedulePass, StartsTheTestAndWritesBackExactTimes) {
    const PassCase& c = GetParam();
    if (c.wideClockOnly && !kWideTime) {
        GTEST_SKIP() << "time_t has 32 bits";
    }
    mStore.admin().ensureChannel(mStore.powerBank(), kStartTest, qz::CValue(true));
    storeSchedule(c);
    {
        cdsapi::CdsAccessor accessor("KIV Schedule Daemon", true);
        ScheduleServiceBatteryTest service(
            std::make_unique<ScheduledBatteryTestCdsDb>(&accessor, orx::common::Uuid::random()),
            [&c] { return static_cast<std::time_t>(c.now); });
        service.exec();
    }

    EXPECT_EQ(mStore.channelValue(kStartTest), qz::CValue(false)) << "test not started";
    const qz::proto::BatteryTest stored = storedSchedule();
    EXPECT_EQ(stored.enable().value(), c.enabled);
    EXPECT_EQ(stored.start_time().value(), c.startTime);
    EXPECT_EQ(stored.last_scheduled_time().value(), c.lastScheduledTime);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Time32SchedulePass,
    ::testing::Values(
        // The next week does not exist in 32 bits: the schedule ends after this run.
        PassCase{"WeeklyNearTheLastSecond", ScheduleBatteryTest::EveryWeek, kLastSecond - 10,
                 kLastSecond - 10, false, false, kLastSecond - 10, kLastSecond - 10},
        PassCase{"MonthlyToTheLastSecond", ScheduleBatteryTest::EveryMonth, kMonthBeforeLast,
                 kMonthBeforeLast + 14, false, true, kLastSecond, kMonthBeforeLast + 14},
        PassCase{"OnceAtTheLastSecond", ScheduleBatteryTest::Once, kLastSecond, kLastSecond - 15,
                 false, false, kLastSecond, kLastSecond - 15},
        // A 64-bit clock past the range: its time does not fit the settings, which keep what
        // they held rather than a time wrapped into 1901.
        PassCase{"ClockPastTheRange", ScheduleBatteryTest::Once, kLastSecond - 5,
                 std::int64_t{kLastSecond} + 5, true, true, kLastSecond - 5, kLastRunBefore}),
    CaseName());

} // namespace
} // namespace time32
