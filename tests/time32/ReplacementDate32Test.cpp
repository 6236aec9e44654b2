// Battery replacement dates at the edges of the 32-bit time range. A date past January 2038 is
// not known (the largest 32-bit time) and never expired; it must never come back as mktime's -1
// or as a wrapped negative date, both of which lie in the past and would raise the alarm.
#include "CaseName.h"
#include "TimePoints.h"
#include "testsupport/TimeZone.h"

#include "cardalarmd/alarm/AlarmDecision.h"
#include "cardmodel/ReplacementDate.h"

#include <gtest/gtest.h>

#include <ostream>

#include <ctime>

namespace time32 {
namespace {

using cardmodel::computeReplacementDate;
using orx::kivpowermisc::isReplacementDateReached;
using orx::kivpowermisc::kNoReplacementDate;
using Outcome = cardmodel::ReplacementDate::Outcome;

struct DateCase {
    const char* name;
    std::int32_t installation;
    std::int32_t lifetimeMonths;
    Outcome outcome;
    std::int32_t date;
};

// Test listings show the case by its name.
void PrintTo(const DateCase& c, std::ostream* out) {
    *out << c.name;
}

class Time32ReplacementDate : public ::testing::TestWithParam<DateCase> {
protected:
    testsupport::ScopedTimeZone mUtc{"UTC0"};
};

TEST_P(Time32ReplacementDate, StaysInsideTheRangeOrIsNotKnown) {
    const DateCase& c = GetParam();
    const auto result = computeReplacementDate(c.installation, c.lifetimeMonths);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.date, c.date);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Time32ReplacementDate,
    ::testing::Values(
        DateCase{"JuneOf2037PlusAYear", kJune2037, 12, Outcome::OutOfRange, kNoReplacementDate},
        DateCase{"LastSecondIsTheNotKnownMark", kMonthBeforeLast, 1, Outcome::OutOfRange,
                 kNoReplacementDate},
        DateCase{"SecondBeforeTheLast", kMonthBeforeLast - 1, 1, Outcome::Known, kLastSecond - 1},
        DateCase{"LastMidnightLifetimeZero", kLastMidnight, 0, Outcome::Known, kLastMidnight},
        DateCase{"InstalledAtTheLastSecond", kLastSecond, 0, Outcome::OutOfRange,
                 kNoReplacementDate},
        DateCase{"LargestLifetime", kNewYear2000, INT32_MAX, Outcome::OutOfRange,
                 kNoReplacementDate},
        DateCase{"LastDayOf2037PlusOneMonth", kLastDayOf2037, 1, Outcome::OutOfRange,
                 kNoReplacementDate},
        DateCase{"FirstSecondLifetimeZero", kFirstSecond, 0, Outcome::Known, kFirstSecond},
        DateCase{"FirstSecondPlusOneMonth", kFirstSecond, 1, Outcome::Known, -2144805248},
        DateCase{"OrdinaryYear", kNewYear2000, 12, Outcome::Known, kNewYear2001}),
    CaseName());

// The not-known date is never reached, whatever the clock says (a 64-bit clock included).
TEST(Time32ReplacementDateReached, NotKnownIsNeverReached) {
    std::vector<std::int64_t> nows{0, kLastSecond - 1, kLastSecond, -1, kFirstSecond};
    if (kWideTime) {
        nows.push_back(std::int64_t{kLastSecond} + 1);
        nows.push_back(std::int64_t{UINT32_MAX} + 1);
    }
    for (const std::int64_t now : nows) {
        EXPECT_FALSE(isReplacementDateReached(kNoReplacementDate, static_cast<std::time_t>(now)))
            << "now " << now;
    }
    EXPECT_TRUE(isReplacementDateReached(kLastSecond - 1, kLastSecond - 1));
}

// On a 64-bit clock past 2038, a known date stays reached: no narrowing of the clock turns it
// into a negative time that lies before the date.
TEST(Time32ReplacementDateReached, WideClockIsNotNarrowed) {
    if (!kWideTime) {
        GTEST_SKIP() << "time_t has 32 bits";
    }
    const auto wide = static_cast<std::time_t>(std::int64_t{UINT32_MAX} + 100);
    EXPECT_TRUE(isReplacementDateReached(kNewYear2001, wide));
    EXPECT_TRUE(isReplacementDateReached(kLastSecond - 1, wide));
}

} // namespace
} // namespace time32
