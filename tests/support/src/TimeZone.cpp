#include "testsupport/TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace testsupport {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) { // NOLINT(concurrency-mt-unsafe): see the header
        mSaved = tz;
    }
    set(zone);
}

ScopedTimeZone::~ScopedTimeZone() {
    if (mSaved) {
        setenv("TZ", mSaved->c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    } else {
        unsetenv("TZ"); // NOLINT(concurrency-mt-unsafe)
    }
    tzset();
}

void ScopedTimeZone::set(const char* zone) {
    setenv("TZ", zone, 1); // NOLINT(concurrency-mt-unsafe)
    tzset();
}

std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&tm));
}

} // namespace testsupport
