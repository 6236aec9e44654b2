#include "cardforms/TimeText.h"
#include "cardforms/Errors.h"
#include "testsupport/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Central European time as a POSIX rule, so that no time-zone database is needed: daylight
// saving from the last Sunday of March 02:00 to the last Sunday of October 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

using cardforms::describeUntil;
using cardforms::parseTime;

TEST(TimeTextTest, ParsesLocalTimesAcrossDaylightSaving) {
    const testsupport::ScopedTimeZone zone(kBerlin);
    struct Case {
        std::string text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"1893981600", 1893981600}, // seconds since the epoch as they are
        {"0", 0},
        {"2027-01-04 09:30", 1799051400}, // winter: UTC+1
        {"2027-01-04T09:30:15", 1799051415},
        {"2027-01-04", 1799017200},          // midnight
        {"2027-07-01 12:00", 1814436000},    // summer: UTC+2
        {"2027-03-28 01:59:59", 1806195599}, // the last second before the change
        {"2027-03-28 03:00", 1806195600},    // the first one after it
        {"2027-10-31 02:30", 1824942600},    // passed twice: the first time, in summer time
        {"2027-10-31 03:00", 1824948000},
        {"2028-02-29 00:00", 1835391600}, // a leap day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTime(c.text), c.expected);
    }
}

TEST(TimeTextTest, RefusesTimesThatDoNotExist) {
    const testsupport::ScopedTimeZone zone(kBerlin);
    const std::pair<std::string, std::string> cases[] = {
        {"2027-03-28 02:30", "skipped by the change to daylight saving"},
        {"2027-02-29 10:00", "no such date"},
        {"2027-04-31", "no such date"},
        {"2027-13-01", "no such date"},
        {"2027-01-04 24:00", "no such date or time"},
        {"2027-01-04 09:60", "no such date or time"},
        {"2027-1-4 09:30", "expected YYYY-MM-DD"},
        {"2027-01-04 9:30", "expected YYYY-MM-DD"},
        {"2027-01-04  09:30", "expected YYYY-MM-DD"},
        {"2027-01-04 09:30 ", "expected YYYY-MM-DD"},
        {"2027-01-04_09:30", "expected YYYY-MM-DD"},
        {"+2027-01-04", "expected YYYY-MM-DD"},
        {"-5", "expected YYYY-MM-DD"},
        {"", "expected YYYY-MM-DD"},
        {"tomorrow", "expected YYYY-MM-DD"},
        {"99999999999999", "too large"},
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(text);
        try {
            parseTime(text);
            ADD_FAILURE() << "accepted";
        } catch (const cardforms::InputError& error) {
            EXPECT_NE(std::string(error.what()).find(why), std::string::npos) << error.what();
        }
    }
}

TEST(TimeTextTest, DescribesHowLongUntil) {
    const std::int64_t now = 1800000000;
    constexpr std::int64_t kDay = 86400;
    const std::pair<std::int64_t, std::string> cases[] = {
        {now - 1, "reached"},          {now, "reached"},
        {now + 1, "in 1 min"},         {now + 3599, "in 60 min"},
        {now + 3600, "in 1 h 0 min"},  {now + 2 * kDay - 1, "in 47 h 59 min"},
        {now + 2 * kDay, "in 2 days"}, {now + 731 * kDay + 5, "in 731 days"},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(describeUntil(target, now), expected) << target - now;
    }
}

} // namespace
