#include "alarm/ReplacementDate.h"
#include "FixedTimeZone.h"
#include "alarm/AlarmDecision.h"

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>
#include <vector>

namespace orx::kivpowermisc {
namespace {

using Outcome = ReplacementDate::Outcome;

// Seconds since the epoch of a UTC calendar time.
std::int32_t utc(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int32_t>(timegm(&tm));
}

class ReplacementDateTest : public ::testing::Test {
protected:
    alarmtest::FixedTimeZone mZone{"UTC0"};
};

struct Case {
    const char* name;
    std::int32_t installation;
    std::int32_t lifetimeMonths;
    Outcome outcome;
    std::int32_t expected;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ReplacementDate result = computeReplacementDate(c.installation, c.lifetimeMonths);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.date, c.expected) << c.name;
    }
}

TEST_F(ReplacementDateTest, AddsCalendarMonthsWithTheDayRollOver) {
    check({
        {"31 Jan + 1, common year", utc(2023, 1, 31, 10), 1, Outcome::Known, utc(2023, 3, 3, 10)},
        {"31 Jan + 1, leap year", utc(2024, 1, 31, 10), 1, Outcome::Known, utc(2024, 3, 2, 10)},
        {"31 Jan + 13, leap year following", utc(2023, 1, 31, 10), 13, Outcome::Known,
         utc(2024, 3, 2, 10)},
        {"31 Mar + 1", utc(2023, 3, 31, 10), 1, Outcome::Known, utc(2023, 5, 1, 10)},
        {"29 Jan 1999 + 13: 29 Feb 2000 is a day", utc(1999, 1, 29, 10), 13, Outcome::Known,
         utc(2000, 2, 29, 10)},
        {"31 Jan 1999 + 13", utc(1999, 1, 31, 10), 13, Outcome::Known, utc(2000, 3, 2, 10)},
        {"30 Nov + 3 into a leap February", utc(2023, 11, 30, 10), 3, Outcome::Known,
         utc(2024, 3, 1, 10)},
        {"December + 1 moves the year", utc(2023, 12, 15, 23, 59, 59), 1, Outcome::Known,
         utc(2024, 1, 15, 23, 59, 59)},
        {"ten years", utc(2020, 6, 15, 8, 30), 120, Outcome::Known, utc(2030, 6, 15, 8, 30)},
        {"lifetime 0 is the installation date", utc(2023, 5, 17, 13, 14, 15), 0, Outcome::Known,
         utc(2023, 5, 17, 13, 14, 15)},
        {"the epoch", 0, 0, Outcome::Known, 0},
        {"the second before the epoch is a date", -1, 0, Outcome::Known, -1},
    });
}

TEST_F(ReplacementDateTest, DatesThatAreNotKnown) {
    check({
        {"negative lifetime", utc(2023, 1, 31, 10), -1, Outcome::NegativeLifetime,
         kNoReplacementDate},
        {"far negative lifetime", utc(2023, 1, 31, 10), INT32_MIN, Outcome::NegativeLifetime,
         kNoReplacementDate},
        {"past 2038", utc(2030, 1, 1, 0), 120, Outcome::OutOfRange, kNoReplacementDate},
        {"the largest lifetime", utc(2023, 1, 1, 0), INT32_MAX, Outcome::OutOfRange,
         kNoReplacementDate},
        {"exactly the largest 32-bit time", utc(2037, 12, 19, 3, 14, 7), 1, Outcome::OutOfRange,
         kNoReplacementDate},
        {"the second before it", utc(2037, 12, 19, 3, 14, 6), 1, Outcome::Known,
         kNoReplacementDate - 1},
    });
}

// The daylight-saving flag stays that of the installation date, so the replacement keeps the
// installation's offset from UTC: across a change of season the local hour moves by one.
TEST_F(ReplacementDateTest, KeepsTheInstallationOffsetAcrossDaylightSaving) {
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) {
        GTEST_SKIP() << "no tzdata for Europe/Berlin";
    }
    alarmtest::FixedTimeZone::set("Europe/Berlin");
    check({
        {"10:00 CET in winter + 6 is 11:00 CEST", utc(2023, 1, 15, 9), 6, Outcome::Known,
         utc(2023, 7, 15, 9)},
        {"10:00 CEST in summer + 6 is 09:00 CET", utc(2023, 7, 15, 8), 6, Outcome::Known,
         utc(2024, 1, 15, 8)},
        {"31 Jan 10:00 CET + 1 is 3 Mar 10:00 CET", utc(2023, 1, 31, 9), 1, Outcome::Known,
         utc(2023, 3, 3, 9)},
    });
}

TEST(LeapYearTest, FollowsTheGregorianRule) {
    EXPECT_TRUE(isLeapYear(2000));
    EXPECT_TRUE(isLeapYear(2024));
    EXPECT_FALSE(isLeapYear(2023));
    EXPECT_FALSE(isLeapYear(2100));
    EXPECT_FALSE(isLeapYear(1900));
}

} // namespace
} // namespace orx::kivpowermisc
