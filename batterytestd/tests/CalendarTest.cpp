#include "testsupport/TimeZone.h"

#include "batterytestd/schedule/Calendar.h"
#include "batterytestd/schedule/DueCheck.h"
#include "batterytestd/schedule/ScheduleBatteryTest.h"

#include "testsupport/FdCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace batterytestd_test {
namespace {

using testsupport::utcSeconds;

using orx::kivscheduleservice::addOneMonthClampingDay;
using orx::kivscheduleservice::formatLocalTime;
using orx::kivscheduleservice::isDue;
using orx::kivscheduleservice::isMissed;
using orx::kivscheduleservice::ScheduleBatteryTest;

ScheduleBatteryTest monthly(std::int64_t start) {
    return ScheduleBatteryTest(true, ScheduleBatteryTest::EveryMonth,
                               ScheduleBatteryTest::QuickTest, static_cast<std::time_t>(start), 0,
                               0);
}

TEST(Calendar, AddOneMonthClampsTheStartDayToTheMonthsLastDay) {
    struct Case {
        int year, month, day; // month from 0
        unsigned startDay;
        int toYear, toMonth, toDay;
    };
    for (const Case& c : std::vector<Case>{{2023, 0, 31, 31, 2023, 1, 28},
                                           {2024, 0, 31, 31, 2024, 1, 29},
                                           {2023, 1, 28, 31, 2023, 2, 31},
                                           {2023, 11, 15, 15, 2024, 0, 15},
                                           {2023, 7, 31, 31, 2023, 8, 30},
                                           {2100, 0, 31, 31, 2100, 1, 28}}) {
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month;
        tm.tm_mday = c.day;
        tm.tm_hour = 10;
        tm.tm_isdst = 0;
        addOneMonthClampingDay(tm, c.startDay);
        EXPECT_EQ(tm.tm_year + 1900, c.toYear) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(tm.tm_mon, c.toMonth) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(tm.tm_mday, c.toDay) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(tm.tm_hour, 10);
        EXPECT_EQ(tm.tm_isdst, 0);
    }
}

// Successive monthly shifts of one record, in UTC.
TEST(Calendar, MonthlyShiftsComeBackToTheStartDay) {
    struct Case {
        std::int64_t start;
        std::vector<std::int64_t> shifts;
    };
    const std::vector<Case> cases{
        {utcSeconds(2023, 1, 31, 10), {utcSeconds(2023, 2, 28, 10), utcSeconds(2023, 3, 31, 10)}},
        {utcSeconds(2024, 1, 31, 10), {utcSeconds(2024, 2, 29, 10), utcSeconds(2024, 3, 31, 10)}},
        {utcSeconds(2000, 1, 31, 10), {utcSeconds(2000, 2, 29, 10), utcSeconds(2000, 3, 31, 10)}},
        {utcSeconds(2023, 1, 30, 10), {utcSeconds(2023, 2, 28, 10), utcSeconds(2023, 3, 30, 10)}},
        {utcSeconds(2023, 12, 15, 8, 30),
         {utcSeconds(2024, 1, 15, 8, 30), utcSeconds(2024, 2, 15, 8, 30)}},
        {utcSeconds(2023, 8, 31, 23, 59),
         {utcSeconds(2023, 9, 30, 23, 59), utcSeconds(2023, 10, 31, 23, 59)}},
        // Every month of a common year into a leap year's February, and of a leap year into a
        // common year's: no month is skipped, none is taken twice.
        {utcSeconds(2023, 1, 31, 10),
         {utcSeconds(2023, 2, 28, 10), utcSeconds(2023, 3, 31, 10), utcSeconds(2023, 4, 30, 10),
          utcSeconds(2023, 5, 31, 10), utcSeconds(2023, 6, 30, 10), utcSeconds(2023, 7, 31, 10),
          utcSeconds(2023, 8, 31, 10), utcSeconds(2023, 9, 30, 10), utcSeconds(2023, 10, 31, 10),
          utcSeconds(2023, 11, 30, 10), utcSeconds(2023, 12, 31, 10), utcSeconds(2024, 1, 31, 10),
          utcSeconds(2024, 2, 29, 10)}},
        {utcSeconds(2024, 1, 29, 6),
         {utcSeconds(2024, 2, 29, 6), utcSeconds(2024, 3, 29, 6), utcSeconds(2024, 4, 29, 6),
          utcSeconds(2024, 5, 29, 6), utcSeconds(2024, 6, 29, 6), utcSeconds(2024, 7, 29, 6),
          utcSeconds(2024, 8, 29, 6), utcSeconds(2024, 9, 29, 6), utcSeconds(2024, 10, 29, 6),
          utcSeconds(2024, 11, 29, 6), utcSeconds(2024, 12, 29, 6), utcSeconds(2025, 1, 29, 6),
          utcSeconds(2025, 2, 28, 6), utcSeconds(2025, 3, 29, 6)}},
    };
    for (const Case& c : cases) {
        ScheduleBatteryTest record = monthly(c.start);
        for (std::int64_t expected : c.shifts) {
            record.mModified = false;
            record.shiftOneMonth();
            EXPECT_EQ(record.mStartTime, expected) << formatLocalTime(record.mStartTime);
            EXPECT_TRUE(record.mModified);
            EXPECT_TRUE(record.isEnabled());
        }
    }
}

TEST(Calendar, MonthlyShiftPrintsBeforeAndAfter) {
    ScheduleBatteryTest record = monthly(utcSeconds(2023, 1, 31, 10));
    testsupport::FdCapture out(1);
    record.shiftOneMonth();
    EXPECT_EQ(out.text(), "Before shift: startTime = 2023-01-31 10:00:00\n"
                          "After Shift: startTime = 2023-02-28 10:00:00\n");
}

// Daylight-saving time begins between the two dates: the standard-time flag of the old date
// makes the clock time move on by the hour.
TEST(Calendar, MonthlyShiftAcrossDaylightSavingMovesTheClockTime) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
        GTEST_SKIP() << "no zone data for Europe/Berlin";
    }
    testsupport::ScopedTimeZone berlin("Europe/Berlin");
    ScheduleBatteryTest record =
        monthly(utcSeconds(2023, 3, 20, 9)); // 10:00 CET; CEST from 26 March
    ASSERT_EQ(formatLocalTime(record.mStartTime), "2023-03-20 10:00:00");
    record.shiftOneMonth();
    EXPECT_EQ(formatLocalTime(record.mStartTime), "2023-04-20 11:00:00");
    EXPECT_EQ(record.mStartTime, utcSeconds(2023, 4, 20, 9));

    ScheduleBatteryTest weekly(true, ScheduleBatteryTest::EveryWeek, ScheduleBatteryTest::QuickTest,
                               static_cast<std::time_t>(utcSeconds(2023, 3, 22, 9)), 0, 0);
    weekly.shiftOneWeek();
    EXPECT_EQ(weekly.mStartTime, utcSeconds(2023, 3, 22, 9) + 604800);
    EXPECT_EQ(formatLocalTime(weekly.mStartTime), "2023-03-29 11:00:00");
}

TEST(Calendar, WeeklyShiftIsExactlyOneWeek) {
    for (std::int64_t start :
         {std::int64_t{0}, utcSeconds(2023, 3, 22, 10), utcSeconds(2037, 12, 31, 10)}) {
        ScheduleBatteryTest record(true, ScheduleBatteryTest::EveryWeek,
                                   ScheduleBatteryTest::QuickTest, static_cast<std::time_t>(start),
                                   0, 0);
        record.shiftOneWeek();
        EXPECT_EQ(record.mStartTime, start + 604800);
        EXPECT_TRUE(record.mModified);
    }
}

// The settings hold 32-bit times: a next start past January 2038 cannot be stored, so the
// schedule ends instead of wrapping to 1901 or to mktime's -1.
TEST(Calendar, ShiftPastTheSettingsRangeDisablesTheSchedule) {
    const std::int64_t lateStart = utcSeconds(2038, 1, 15, 10);
    ScheduleBatteryTest monthlyRecord = monthly(lateStart);
    monthlyRecord.shiftOneMonth();
    EXPECT_EQ(monthlyRecord.mStartTime, lateStart);
    EXPECT_FALSE(monthlyRecord.isEnabled());
    EXPECT_TRUE(monthlyRecord.mModified);

    ScheduleBatteryTest weeklyRecord(true, ScheduleBatteryTest::EveryWeek,
                                     ScheduleBatteryTest::QuickTest,
                                     static_cast<std::time_t>(lateStart), 0, 0);
    weeklyRecord.shiftOneWeek();
    EXPECT_EQ(weeklyRecord.mStartTime, lateStart);
    EXPECT_FALSE(weeklyRecord.isEnabled());
    EXPECT_TRUE(weeklyRecord.mModified);
}

TEST(DueCheck, WindowFromFifteenBeforeToFourteenAfter) {
    struct Case {
        std::int64_t nowMinusStart;
        bool due;
        bool missed;
    };
    const std::int64_t start = utcSeconds(2024, 5, 1, 12);
    for (const Case& c : std::vector<Case>{{-16, false, false},
                                           {-15, true, false},
                                           {0, true, false},
                                           {14, true, false},
                                           {15, false, false},
                                           {16, false, true}}) {
        EXPECT_EQ(isDue(start, start + c.nowMinusStart), c.due) << c.nowMinusStart;
        EXPECT_EQ(isMissed(start, start + c.nowMinusStart), c.missed) << c.nowMinusStart;
    }
    // No wrap at the end of the 32-bit range.
    EXPECT_TRUE(isDue(INT32_MAX, std::int64_t{INT32_MAX} + 14));
    EXPECT_FALSE(isMissed(INT32_MAX, std::int64_t{INT32_MAX} + 15));
}

} // namespace
} // namespace batterytestd_test
