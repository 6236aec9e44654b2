#pragma once

#include <chrono>
#include <cstdint>

namespace orx::common::time {

// A whole number of seconds.
class SecondsDuration {
public:
    constexpr SecondsDuration(std::int64_t seconds) : mSeconds(seconds) {}

    constexpr std::int64_t count() const { return mSeconds; }
    std::chrono::steady_clock::time_point
    toTimepoint(std::chrono::steady_clock::time_point now) const {
        return now + std::chrono::seconds(mSeconds);
    }

private:
    std::int64_t mSeconds;
};

} // namespace orx::common::time
