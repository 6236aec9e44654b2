#include "orx/common/time/Calendar.h"

#include <array>
#include <cstddef>

namespace orx::common::time {

bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 1) {
        return 28 + (isLeapYear(year) ? 1 : 0);
    }
    return kDays.at(static_cast<std::size_t>(month));
}

bool toLocalTime(std::time_t time, std::tm& out) {
    return localtime_r(&time, &out) != nullptr;
}

std::string formatTime(const std::tm& tm) {
    std::array<char, 64> buffer{};
    const std::size_t length =
        std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buffer.data(), length);
}

std::string formatLocalTime(std::time_t time) {
    std::tm tm{};
    if (!toLocalTime(time, tm)) {
        return {};
    }
    return formatTime(tm);
}

} // namespace orx::common::time
