#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace alarmtest {

// Sets the process's time zone while it lives and puts the previous one back.
class FixedTimeZone {
public:
    explicit FixedTimeZone(const char* zone) {
        if (const char* tz = std::getenv("TZ")) {
            mSaved = tz;
        }
        set(zone);
    }
    ~FixedTimeZone() {
        if (mSaved) {
            setenv("TZ", mSaved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    FixedTimeZone(const FixedTimeZone&) = delete;
    FixedTimeZone& operator=(const FixedTimeZone&) = delete;

    static void set(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> mSaved;
};

} // namespace alarmtest
