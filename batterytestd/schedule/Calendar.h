#pragma once

#include "orx/common/time/Calendar.h"

#include <cstdint>
#include <ctime>

// batterytestd's month rule and time limits; the calendar itself is orx::common::time's.
namespace orx::kivscheduleservice {

using orx::common::time::daysInMonth;
using orx::common::time::formatLocalTime;
using orx::common::time::formatTime;
using orx::common::time::isLeapYear;
using orx::common::time::toLocalTime;

// Seconds in one week: a weekly schedule moves on by exactly this much.
constexpr std::int64_t kWeekSeconds = std::int64_t{7} * 24 * 60 * 60;

// Moves broken-down time `tm` to the next month, on `startDay` or on the month's last day when
// the month is shorter (clamping, unlike the replacement date: see orx/common/time/Calendar.h).
// Clock time and daylight-saving flag stay as they are.
void addOneMonthClampingDay(std::tm& tm, unsigned startDay);

// Times are stored in the settings as 32-bit integers.
bool fitsSettings(std::int64_t time);

} // namespace orx::kivscheduleservice
