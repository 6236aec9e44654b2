#pragma once

#include <cstdint>
#include <string>

namespace cardforms {

// Local time as "%Y-%m-%d %H:%M:%S"; the number itself when the C library cannot convert it.
std::string formatTime(std::int64_t secondsSinceEpoch);

// The local weekday, "Mon" to "Sun"; empty when the C library cannot convert the time.
std::string formatWeekday(std::int64_t secondsSinceEpoch);

// A time typed by the operator: seconds since the epoch (digits only), or a local date with an
// optional clock time, "2027-01-04", "2027-01-04 09:30", "2027-01-04T09:30:15". A clock time that
// the local zone skips (the hour lost to daylight saving) is refused; one that it passes twice
// is taken at its first occurrence. Throws InputError.
std::int64_t parseTime(const std::string& text);

// How far `target` is from `now`, for a person: "reached" when it is not in the future, else
// "in 42 min", "in 5 h 3 min" (under two days) or "in 731 days".
std::string describeUntil(std::int64_t target, std::int64_t now);

// How long a span of `seconds` (not negative) is, for a person, counted down to its unit:
// "22 s" under a minute, "59 min" under an hour, "5 h 3 min" under two days, else "731 days".
std::string describeAge(std::int64_t seconds);

} // namespace cardforms
