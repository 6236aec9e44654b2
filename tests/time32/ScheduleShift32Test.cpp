// Battery-test schedules near the top of the 32-bit time range. A shift whose result the card's
// time_t (and the settings' 32-bit field) cannot hold ends the schedule; it never wraps the start
// time into 1901, and the same happens on a 64-bit host.
#include "CaseName.h"
#include "TimePoints.h"
#include "testsupport/TimeZone.h"

#include "batterytestd/schedule/DueCheck.h"
#include "batterytestd/schedule/ScheduleBatteryTest.h"

#include <gtest/gtest.h>

#include <ostream>

namespace time32 {
namespace {

using orx::kivscheduleservice::isDue;
using orx::kivscheduleservice::isMissed;
using orx::kivscheduleservice::ScheduleBatteryTest;

enum class Shift { Week, Month };

struct ShiftCase {
    const char* name;
    Shift shift;
    std::int32_t start;
    bool enabledAfter;
    std::int64_t startAfter; // the start time is unchanged when the schedule ends
};

// Test listings show the case by its name.
void PrintTo(const ShiftCase& c, std::ostream* out) {
    *out << c.name;
}

class Time32ScheduleShift : public ::testing::TestWithParam<ShiftCase> {
protected:
    testsupport::ScopedTimeZone mUtc{"UTC0"};
};

TEST_P(Time32ScheduleShift, LandsInsideTheRangeOrEndsTheSchedule) {
    const ShiftCase& c = GetParam();
    ScheduleBatteryTest schedule(true,
                                 c.shift == Shift::Week ? ScheduleBatteryTest::EveryWeek
                                                        : ScheduleBatteryTest::EveryMonth,
                                 ScheduleBatteryTest::QuickTest, c.start, 0, 0);
    if (c.shift == Shift::Week) {
        schedule.shiftOneWeek();
    } else {
        schedule.shiftOneMonth();
    }
    EXPECT_EQ(schedule.isEnabled(), c.enabledAfter);
    EXPECT_EQ(static_cast<std::int64_t>(schedule.mStartTime), c.startAfter);
    EXPECT_TRUE(schedule.mModified);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Time32ScheduleShift,
    ::testing::Values(
        ShiftCase{"WeekToTheLastSecond", Shift::Week,
                  static_cast<std::int32_t>(kLastSecond - kWeek), true, kLastSecond},
        ShiftCase{"WeekOneSecondPast", Shift::Week,
                  static_cast<std::int32_t>(kLastSecond - kWeek + 1), false,
                  kLastSecond - kWeek + 1},
        ShiftCase{"WeekFromTheLastSecond", Shift::Week, kLastSecond, false, kLastSecond},
        ShiftCase{"MonthToTheLastSecond", Shift::Month, kMonthBeforeLast, true, kLastSecond},
        ShiftCase{"MonthOneSecondPast", Shift::Month, kMonthBeforeLast + 1, false,
                  kMonthBeforeLast + 1},
        ShiftCase{"MonthFromTheLastDayOf2037", Shift::Month, kLastDayOf2037, false, kLastDayOf2037},
        ShiftCase{"MonthFromTheFirstSecond", Shift::Month, kFirstSecond, true, -2144805248}),
    CaseName());

// The due window and the missed limit around the last 32-bit second: start + 14 and start + 15
// must not wrap in the check.
TEST(Time32DueCheck, WindowAtTheTopOfTheRange) {
    struct Case {
        std::int64_t start;
        std::int64_t now;
        bool due;
        bool missed;
    };
    const Case cases[] = {
        {kLastSecond, kLastSecond, true, false},       {kLastSecond, kLastSecond - 15, true, false},
        {kLastSecond, kLastSecond - 16, false, false}, {kLastSecond - 14, kLastSecond, true, false},
        {kLastSecond - 15, kLastSecond, false, false}, {kLastSecond - 16, kLastSecond, false, true},
        {kFirstSecond, kLastSecond, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDue(c.start, c.now), c.due) << c.start << " at " << c.now;
        EXPECT_EQ(isMissed(c.start, c.now), c.missed) << c.start << " at " << c.now;
    }
}

} // namespace
} // namespace time32
