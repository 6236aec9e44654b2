#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

// Puts the process in time zone `zone` (a TZ value such as "UTC0" or "Europe/Berlin") while it
// lives, and puts the previous setting back. Only while no other thread converts times.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // Another zone for the rest of the scope.
    static void set(const char* zone);

private:
    std::optional<std::string> mSaved;
};

// Seconds since the epoch of a UTC calendar time; `month` from 1.
std::int64_t utcSeconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

} // namespace testsupport
