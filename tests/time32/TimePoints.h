#pragma once

#include <cstdint>
#include <ctime>

namespace time32 {

// Fixed points of the 32-bit time range, seconds since the epoch (UTC).
constexpr std::int32_t kLastSecond = INT32_MAX;       // 2038-01-19 03:14:07
constexpr std::int32_t kFirstSecond = INT32_MIN;      // 1901-12-13 20:45:52
constexpr std::int32_t kMonthBeforeLast = 2144805247; // 2037-12-19 03:14:07
constexpr std::int32_t kLastMidnight = 2147472000;    // 2038-01-19 00:00:00
constexpr std::int32_t kJune2037 = 2127427200;        // 2037-06-01 00:00:00
constexpr std::int32_t kNewYear2000 = 946684800;      // 2000-01-01 00:00:00
constexpr std::int32_t kNewYear2001 = 978307200;      // 2001-01-01 00:00:00
constexpr std::int32_t kLastDayOf2037 = 2145866400;   // 2037-12-31 10:00:00
constexpr std::int64_t kWeek = std::int64_t{7} * 24 * 60 * 60;

// Whether this build's time_t holds times past the 32-bit range (not on the card).
constexpr bool kWideTime = sizeof(std::time_t) > sizeof(std::int32_t);

} // namespace time32
