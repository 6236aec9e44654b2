// The operator's tool prints stored 64-bit times (audit records, channel changes) as local time.
// A time that the card's time_t cannot hold is printed as the number itself, never narrowed into
// a wrong date such as 1970 or 1901.
#include "CaseName.h"
#include "TimePoints.h"
#include "testsupport/TimeZone.h"

#include "cardforms/TimeText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace time32 {
namespace {

struct TextCase {
    const char* name;
    std::int64_t seconds;
    const char* date; // in UTC, where time_t holds the time
};

// Test listings show the case by its name.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class Time32CdsctlTimeText : public ::testing::TestWithParam<TextCase> {
protected:
    testsupport::ScopedTimeZone mUtc{"UTC0"};
};

TEST_P(Time32CdsctlTimeText, DateOrTheNumberItself) {
    const TextCase& c = GetParam();
    const bool fits = c.seconds >= INT32_MIN && c.seconds <= INT32_MAX;
    const std::string expected = kWideTime || fits ? c.date : std::to_string(c.seconds);
    EXPECT_EQ(cardforms::formatTime(c.seconds), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Time32CdsctlTimeText,
    ::testing::Values(TextCase{"LastSecond", kLastSecond, "2038-01-19 03:14:07"},
                      TextCase{"SecondAfter", std::int64_t{kLastSecond} + 1, "2038-01-19 03:14:08"},
                      // Narrowed to 32 bits, this would read 1970-01-01 00:00:05.
                      TextCase{"Year2106", (std::int64_t{1} << 32) + 5, "2106-02-07 06:28:21"},
                      TextCase{"FirstSecond", kFirstSecond, "1901-12-13 20:45:52"},
                      TextCase{"SecondBefore", std::int64_t{kFirstSecond} - 1,
                               "1901-12-13 20:45:51"}),
    CaseName());

} // namespace
} // namespace time32
