#include "testsupport/TimeZone.h"

#include "batterytestd/schedule/ScheduleBatteryTest.h"

#include "testsupport/FdCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace batterytestd_test {
namespace {

using testsupport::utcSeconds;

using orx::kivscheduleservice::ScheduleBase;
using orx::kivscheduleservice::ScheduleBatteryTest;

TEST(ScheduleBatteryTest, ConstructorPrintsTheStartDay) {
    testsupport::FdCapture out(1);
    ScheduleBatteryTest record(true, ScheduleBatteryTest::EveryMonth,
                               ScheduleBatteryTest::QuickTest,
                               static_cast<std::time_t>(utcSeconds(2023, 1, 31, 10)), 0, 0);
    EXPECT_EQ(out.text(), "mStartDay = 31\n");
    EXPECT_EQ(record.mStartDay, 31U);
    EXPECT_FALSE(record.mModified);
}

TEST(ScheduleBatteryTest, TextNamesEveryField) {
    struct Case {
        std::int32_t recurrence;
        std::int32_t testType;
        const char* text;
    };
    const std::vector<Case> cases{
        {0, 2,
         "Enabled=1; mTestType=TestWithDuration; mRecurrence=Once; mStartTime=2023-01-31 "
         "10:00:00; mLastScheduledTime=2023-01-24 10:00:05; mStartDay=31; mDuration=300; "
         "mModified=0"},
        {1, 0,
         "Enabled=1; mTestType=QuickTest; mRecurrence=EveryWeek; mStartTime=2023-01-31 "
         "10:00:00; mLastScheduledTime=2023-01-24 10:00:05; mStartDay=31; mDuration=300; "
         "mModified=0"},
        {2, 1,
         "Enabled=1; mTestType=TestUntilLow; mRecurrence=EveryMonth; mStartTime=2023-01-31 "
         "10:00:00; mLastScheduledTime=2023-01-24 10:00:05; mStartDay=31; mDuration=300; "
         "mModified=0"},
        {7, -1,
         "Enabled=1; mTestType=Unknown; mRecurrence=Unknown; mStartTime=2023-01-31 "
         "10:00:00; mLastScheduledTime=2023-01-24 10:00:05; mStartDay=31; mDuration=300; "
         "mModified=0"},
    };
    for (const Case& c : cases) {
        const ScheduleBatteryTest record(
            true, static_cast<ScheduleBatteryTest::Recurrence>(c.recurrence),
            static_cast<ScheduleBatteryTest::TestType>(c.testType),
            static_cast<std::time_t>(utcSeconds(2023, 1, 31, 10)),
            static_cast<std::time_t>(utcSeconds(2023, 1, 24, 10) + 5), 300);
        EXPECT_EQ(record.toString(), c.text);
        std::ostringstream stream;
        stream << record;
        EXPECT_EQ(stream.str(), c.text);
    }
}

TEST(ScheduleBatteryTest, DisableMarksTheRecordModified) {
    std::unique_ptr<ScheduleBase> record = std::make_unique<ScheduleBatteryTest>(
        true, ScheduleBatteryTest::Once, ScheduleBatteryTest::QuickTest, 0, 0, 0);
    record->disable();
    const auto& schedule = static_cast<const ScheduleBatteryTest&>(*record);
    EXPECT_FALSE(schedule.isEnabled());
    EXPECT_TRUE(schedule.mModified);
    EXPECT_EQ(schedule.toString(),
              "Enabled=0; mTestType=QuickTest; mRecurrence=Once; mStartTime=1970-01-01 00:00:00; "
              "mLastScheduledTime=1970-01-01 00:00:00; mStartDay=1; mDuration=0; mModified=1");
}

} // namespace
} // namespace batterytestd_test
