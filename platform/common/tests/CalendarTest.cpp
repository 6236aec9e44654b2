#include "orx/common/time/Calendar.h"
#include "testsupport/TimeZone.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orx::common::time::daysInMonth;
using orx::common::time::formatLocalTime;
using orx::common::time::isLeapYear;

TEST(CalendarTest, LeapYearsFollowTheGregorianRule) {
    struct Case {
        int year;
        bool leap;
        int february;
    };
    for (const Case& c : std::vector<Case>{{2000, true, 29},
                                           {2400, true, 29},
                                           {1900, false, 28},
                                           {2100, false, 28},
                                           {2024, true, 29},
                                           {2023, false, 28}}) {
        EXPECT_EQ(isLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(daysInMonth(c.year, 1), c.february) << c.year;
    }
}

TEST(CalendarTest, LocalTimeTextInTheProcesssZone) {
    const testsupport::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(formatLocalTime(1688205600), "2023-07-01 12:00:00"); // 10:00 UTC, summer time
    EXPECT_EQ(formatLocalTime(1704103200), "2024-01-01 11:00:00"); // 10:00 UTC, winter time
}

} // namespace
