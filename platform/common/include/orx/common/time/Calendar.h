#pragma once

#include <ctime>
#include <string>

// The Gregorian calendar and the local date-time text that the daemons and cdsctl share.
//
// Adding months differs on purpose between the two daemons, and each keeps its own rule:
// - the battery's replacement date rolls a day that the target month lacks over into the next
//   month by the excess (31 January + 1 month is 3 March in a common year): the card
//   model's addMonthsRollingOver (cardmodel/ReplacementDate.h), which cardalarmd and cdsctl use;
// - a monthly battery test falls on the month's last day when the month is shorter than its
//   start day (31 January, then 28 February, then 31 March): batterytestd's
//   addOneMonthClampingDay.
namespace orx::common::time {

// Gregorian rule: divisible by 4, and either not by 100 or by 400.
bool isLeapYear(int year);

// Days of `month` (0 = January, as in std::tm) in the calendar year `year`.
int daysInMonth(int year, int month);

// Local calendar time of `time` (localtime_r: safe on any thread); false when the C library
// cannot convert it.
bool toLocalTime(std::time_t time, std::tm& out);

// "%Y-%m-%d %H:%M:%S".
std::string formatTime(const std::tm& tm);

// `time` as local time in that form; empty when it cannot be converted.
std::string formatLocalTime(std::time_t time);

} // namespace orx::common::time
