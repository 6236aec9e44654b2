#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace cdsctl_test {

// Central European time as a POSIX rule, so that no time-zone database is needed: daylight
// saving from the last Sunday of March 02:00 to the last Sunday of October 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Puts the process in zone `tz` while it lives. Only while no other thread converts times.
class LocalZone {
public:
    explicit LocalZone(const char* tz) {
        if (const char* saved = std::getenv("TZ")) { // NOLINT(concurrency-mt-unsafe)
            mSaved = saved;
        }
        setenv("TZ", tz, 1); // NOLINT(concurrency-mt-unsafe): before any thread
        tzset();
    }
    ~LocalZone() {
        if (mSaved) {
            setenv("TZ", mSaved->c_str(), 1); // NOLINT(concurrency-mt-unsafe)
        } else {
            unsetenv("TZ"); // NOLINT(concurrency-mt-unsafe)
        }
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> mSaved;
};

} // namespace cdsctl_test
