#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace batterytestd_test {

// Puts the process in zone `tz` while it lives; back to UTC afterwards. Only while no other
// thread of the test converts times.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        setenv("TZ", tz, 1); // NOLINT(concurrency-mt-unsafe): see above
        tzset();
    }
    ~TimeZone() {
        setenv("TZ", "UTC0", 1); // NOLINT(concurrency-mt-unsafe)
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;
};

// Seconds since the epoch of a UTC calendar time.
inline std::int64_t utc(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<std::int64_t>(timegm(&tm));
}

} // namespace batterytestd_test
