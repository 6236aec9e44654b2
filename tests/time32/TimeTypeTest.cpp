// What the C library does with times past the 32-bit range on this build: the rest of this
// suite relies on it, and the card's build must really have the narrow time_t.
#include "TimePoints.h"
#include "testsupport/TimeZone.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>

namespace time32 {
namespace {

TEST(Time32TimeType, TargetTimeTIsThirtyTwoBits) {
#if defined(__arm__)
    EXPECT_EQ(sizeof(std::time_t), 4U) << "the card's ABI has a 32-bit time_t";
#else
    GTEST_SKIP() << "not the card's architecture";
#endif
}

// The second after the last 32-bit second: mktime cannot give it back as a 32-bit time. With a
// 32-bit time_t it fails (-1); with a 64-bit one it lies above INT32_MAX. Either way a caller
// that narrows the result without looking would get a wrong, plausible date.
TEST(Time32TimeType, MktimePastTheRangeIsNeverAThirtyTwoBitDate) {
    testsupport::ScopedTimeZone utc{"UTC0"};
    std::tm past{};
    past.tm_year = 2038 - 1900;
    past.tm_mon = 0;
    past.tm_mday = 19;
    past.tm_hour = 3;
    past.tm_min = 14;
    past.tm_sec = 8;
    past.tm_isdst = 0;
    const std::time_t result = std::mktime(&past);
    if (kWideTime) {
        EXPECT_EQ(static_cast<std::int64_t>(result), std::int64_t{kLastSecond} + 1);
    } else {
        EXPECT_EQ(result, static_cast<std::time_t>(-1));
    }
}

} // namespace
} // namespace time32
