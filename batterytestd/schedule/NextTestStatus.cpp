#include "batterytestd/schedule/NextTestStatus.h"

#include "batterytestd/schedule/Calendar.h"

#include <algorithm>
#include <optional>

namespace orx::kivscheduleservice {
namespace {

// "YYYY-MM-DD HH:MM" of formatLocalTime's "YYYY-MM-DD HH:MM:SS": an operator plans by minutes.
constexpr std::size_t kMinutesLength = 16;

} // namespace

std::string nextTestStatus(const std::vector<ScheduleBatteryTest>& schedules) {
    std::optional<std::time_t> next;
    for (const ScheduleBatteryTest& schedule : schedules) {
        if (schedule.isEnabled()) {
            next = std::min(next.value_or(schedule.mStartTime), schedule.mStartTime);
        }
    }
    if (!next) {
        return "no test scheduled";
    }
    const std::string local = formatLocalTime(*next);
    // A time the local calendar cannot hold is still a test to come: said in epoch seconds.
    return "next test " + (local.empty() ? std::to_string(*next) + " s since the epoch"
                                         : local.substr(0, kMinutesLength));
}

} // namespace orx::kivscheduleservice
