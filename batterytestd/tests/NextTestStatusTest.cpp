#include "batterytestd/schedule/NextTestStatus.h"

#include "testsupport/FdCapture.h"
#include "testsupport/TimeZone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace batterytestd_test {
namespace {

using orx::kivscheduleservice::nextTestStatus;
using orx::kivscheduleservice::ScheduleBatteryTest;
using testsupport::utcSeconds;

struct Entry {
    bool enabled;
    std::int64_t start;
};

std::string statusOf(const std::vector<Entry>& entries) {
    const testsupport::FdCapture out(1); // the schedules' construction prints their start day
    std::vector<ScheduleBatteryTest> schedules;
    for (const Entry& entry : entries) {
        schedules.emplace_back(entry.enabled, ScheduleBatteryTest::EveryWeek,
                               ScheduleBatteryTest::QuickTest,
                               static_cast<std::time_t>(entry.start), 0, 0);
    }
    return nextTestStatus(schedules);
}

TEST(NextTestStatus, NamesTheEarliestStartOfAnEnabledSchedule) {
    const std::int64_t jan4 = utcSeconds(2027, 1, 4, 9, 30);
    const std::int64_t feb1 = utcSeconds(2027, 2, 1, 6, 0);
    struct Case {
        std::string what;
        std::vector<Entry> entries;
        std::string expected;
    };
    const Case cases[] = {
        {"none", {}, "no test scheduled"},
        {"only disabled ones", {{false, jan4}, {false, feb1}}, "no test scheduled"},
        {"one", {{true, jan4}}, "next test 2027-01-04 09:30"},
        {"the earliest of several", {{true, feb1}, {true, jan4}}, "next test 2027-01-04 09:30"},
        {"an earlier disabled one left out",
         {{false, jan4}, {true, feb1}},
         "next test 2027-02-01 06:00"},
        {"seconds left out, not rounded", {{true, jan4 + 59}}, "next test 2027-01-04 09:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(statusOf(c.entries), c.expected);
    }
}

TEST(NextTestStatus, IsInLocalTime) {
    const testsupport::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(statusOf({{true, utcSeconds(2027, 1, 4, 9, 30)}}), "next test 2027-01-04 10:30");
    EXPECT_EQ(statusOf({{true, utcSeconds(2027, 7, 5, 9, 30)}}), "next test 2027-07-05 11:30");
}

} // namespace
} // namespace batterytestd_test
