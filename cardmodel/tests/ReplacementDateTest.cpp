#include "cardmodel/ReplacementDate.h"

#include "testsupport/TimeZone.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace cardmodel {
namespace {

using Outcome = ReplacementDate::Outcome;

using testsupport::utcSeconds;

class ReplacementDateTest : public ::testing::Test {
protected:
    testsupport::ScopedTimeZone mZone{"UTC0"};
};

struct Case {
    const char* name;
    std::int64_t installation; // within the 32-bit range
    std::int32_t lifetimeMonths;
    Outcome outcome;
    std::int64_t expected;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ReplacementDate result =
            computeReplacementDate(static_cast<std::int32_t>(c.installation), c.lifetimeMonths);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.date, c.expected) << c.name;
        // What the programs that read the channel take for a date.
        EXPECT_EQ(isKnownReplacementDate(result.date), c.outcome == Outcome::Known) << c.name;
    }
}

TEST_F(ReplacementDateTest, AddsCalendarMonthsWithTheDayRollOver) {
    check({
        {"31 Jan + 1, common year", utcSeconds(2023, 1, 31, 10), 1, Outcome::Known,
         utcSeconds(2023, 3, 3, 10)},
        {"31 Jan + 1, leap year", utcSeconds(2024, 1, 31, 10), 1, Outcome::Known,
         utcSeconds(2024, 3, 2, 10)},
        {"31 Jan + 13, leap year following", utcSeconds(2023, 1, 31, 10), 13, Outcome::Known,
         utcSeconds(2024, 3, 2, 10)},
        {"31 Mar + 1", utcSeconds(2023, 3, 31, 10), 1, Outcome::Known, utcSeconds(2023, 5, 1, 10)},
        {"29 Jan 1999 + 13: 29 Feb 2000 is a day", utcSeconds(1999, 1, 29, 10), 13, Outcome::Known,
         utcSeconds(2000, 2, 29, 10)},
        {"31 Jan 1999 + 13", utcSeconds(1999, 1, 31, 10), 13, Outcome::Known,
         utcSeconds(2000, 3, 2, 10)},
        {"30 Nov + 3 into a leap February", utcSeconds(2023, 11, 30, 10), 3, Outcome::Known,
         utcSeconds(2024, 3, 1, 10)},
        {"December + 1 moves the year", utcSeconds(2023, 12, 15, 23, 59, 59), 1, Outcome::Known,
         utcSeconds(2024, 1, 15, 23, 59, 59)},
        {"ten years", utcSeconds(2020, 6, 15, 8, 30), 120, Outcome::Known,
         utcSeconds(2030, 6, 15, 8, 30)},
        {"lifetime 0 is the installation date", utcSeconds(2023, 5, 17, 13, 14, 15), 0,
         Outcome::Known, utcSeconds(2023, 5, 17, 13, 14, 15)},
        {"the epoch", 0, 0, Outcome::Known, 0},
        {"the second before the epoch is a date", -1, 0, Outcome::Known, -1},
    });
}

TEST_F(ReplacementDateTest, DatesThatAreNotKnown) {
    check({
        {"negative lifetime", utcSeconds(2023, 1, 31, 10), -1, Outcome::NegativeLifetime,
         kNoReplacementDate},
        {"far negative lifetime", utcSeconds(2023, 1, 31, 10), INT32_MIN, Outcome::NegativeLifetime,
         kNoReplacementDate},
        {"past 2038", utcSeconds(2030, 1, 1, 0), 120, Outcome::OutOfRange, kNoReplacementDate},
        {"the largest lifetime", utcSeconds(2023, 1, 1, 0), INT32_MAX, Outcome::OutOfRange,
         kNoReplacementDate},
        {"exactly the largest 32-bit time", utcSeconds(2037, 12, 19, 3, 14, 7), 1,
         Outcome::OutOfRange, kNoReplacementDate},
        {"the second before it", utcSeconds(2037, 12, 19, 3, 14, 6), 1, Outcome::Known,
         kNoReplacementDate - 1},
    });
}

// The daylight-saving flag stays that of the installation date, so the replacement keeps the
// installation's offset from UTC: across a change of season the local hour moves by one.
TEST_F(ReplacementDateTest, KeepsTheInstallationOffsetAcrossDaylightSaving) {
    const struct {
        const char* zone;
        std::vector<Case> cases;
    } zones[] = {
        {"Europe/Berlin",
         {
             {"10:00 CET in winter + 6 is 11:00 CEST", utcSeconds(2023, 1, 15, 9), 6,
              Outcome::Known, utcSeconds(2023, 7, 15, 9)},
             {"10:00 CEST in summer + 6 is 09:00 CET", utcSeconds(2023, 7, 15, 8), 6,
              Outcome::Known, utcSeconds(2024, 1, 15, 8)},
             {"31 Jan 10:00 CET + 1 is 3 Mar 10:00 CET", utcSeconds(2023, 1, 31, 9), 1,
              Outcome::Known, utcSeconds(2023, 3, 3, 9)},
             // Near the last 32-bit second (2038-01-19 03:14:07 UTC) the kept offset decides.
             {"04:30 CEST + 6 is 02:30 UTC, inside", utcSeconds(2037, 7, 19, 2, 30), 6,
              Outcome::Known, utcSeconds(2038, 1, 19, 2, 30)},
             {"05:30 CEST + 6 is 03:30 UTC, past it", utcSeconds(2037, 7, 19, 3, 30), 6,
              Outcome::OutOfRange, kNoReplacementDate},
         }},
        // In the southern winter the kept offset is standard time, an hour later than January's.
        {"Australia/Sydney",
         {
             {"13:00 AEST + 6 is 03:00 UTC, inside", utcSeconds(2037, 7, 19, 3), 6, Outcome::Known,
              utcSeconds(2038, 1, 19, 3)},
             {"14:00 AEST + 6 is 04:00 UTC, past it", utcSeconds(2037, 7, 19, 4), 6,
              Outcome::OutOfRange, kNoReplacementDate},
         }},
    };
    for (const auto& each : zones) {
        if (access(("/usr/share/zoneinfo/" + std::string(each.zone)).c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no tzdata for " << each.zone;
        }
    }
    for (const auto& each : zones) {
        testsupport::ScopedTimeZone::set(each.zone);
        check(each.cases);
    }
}

} // namespace
} // namespace cardmodel
