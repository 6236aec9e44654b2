#include "TimeText.h"

#include <ctime>

namespace cdsctl {

std::string formatTime(std::int64_t secondsSinceEpoch) {
    const auto time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    char text[32];
    if (static_cast<std::int64_t>(time) != secondsSinceEpoch ||
        localtime_r(&time, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return std::to_string(secondsSinceEpoch);
    }
    return text;
}

} // namespace cdsctl
