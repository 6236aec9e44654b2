#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace orx::kivscheduleservice {

// Seconds in one week: a weekly schedule moves on by exactly this much.
constexpr std::int64_t kWeekSeconds = 7 * 24 * 60 * 60;

// Gregorian rule: divisible by 4, and either not by 100 or by 400.
bool isLeapYear(int year);

// Days of `month` (0 = January) in the calendar year `year`.
int daysInMonth(int year, int month);

// Moves broken-down time `tm` to the next month, on `startDay` or on the month's last day when
// the month is shorter. Clock time and daylight-saving flag stay as they are.
void addOneMonth(std::tm& tm, unsigned startDay);

// Local calendar time of `time` (reentrant); false when it cannot be converted.
bool toLocalTime(std::time_t time, std::tm& out);

// "%Y-%m-%d %H:%M:%S".
std::string formatTime(const std::tm& tm);
// `time` as local time in that pattern; empty when it cannot be converted.
std::string formatLocalTime(std::time_t time);

// Times are stored in the settings as 32-bit integers.
bool fitsSettings(std::int64_t time);

} // namespace orx::kivscheduleservice
