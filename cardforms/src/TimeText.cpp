#include "cardforms/TimeText.h"

#include "cardforms/Errors.h"

#include "orx/common/time/Calendar.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace cardforms {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

[[noreturn]] void invalidTime(const std::string& text, const std::string& why) {
    throw InputError("invalid time " + quoteInput(text) + " (" + why + ")");
}

bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// mktime for one daylight-saving guess; nullopt unless the result reads back as the same local
// calendar time (a time in a skipped hour, or a guess the zone does not have there).
std::optional<std::int64_t> localToEpoch(const std::tm& wanted, int isDst) {
    std::tm tm = wanted;
    tm.tm_isdst = isDst;
    const std::time_t time = std::mktime(&tm);
    std::tm back{};
    if (localtime_r(&time, &back) == nullptr) {
        return std::nullopt;
    }
    const bool same = back.tm_year == wanted.tm_year && back.tm_mon == wanted.tm_mon &&
                      back.tm_mday == wanted.tm_mday && back.tm_hour == wanted.tm_hour &&
                      back.tm_min == wanted.tm_min && back.tm_sec == wanted.tm_sec;
    if (!same || (isDst >= 0 && (back.tm_isdst > 0) != (isDst > 0))) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(time);
}

} // namespace

std::string formatTime(std::int64_t secondsSinceEpoch) {
    const auto time = static_cast<std::time_t>(secondsSinceEpoch);
    std::string text;
    if (static_cast<std::int64_t>(time) == secondsSinceEpoch) {
        text = orx::common::time::formatLocalTime(time);
    }
    return text.empty() ? std::to_string(secondsSinceEpoch) : text;
}

std::string formatWeekday(std::int64_t secondsSinceEpoch) {
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const auto time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    if (static_cast<std::int64_t>(time) != secondsSinceEpoch ||
        localtime_r(&time, &tm) == nullptr || tm.tm_wday < 0 || tm.tm_wday > 6) {
        return "";
    }
    return kWeekdays[tm.tm_wday];
}

std::int64_t parseTime(const std::string& text) {
    if (isDigits(text)) {
        if (text.size() > 12) {
            invalidTime(text, "too large");
        }
        return std::stoll(text);
    }
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    char separator = ' ';
    int used = 0;
    const char* s = text.c_str();
    // Fixed widths: "2027-1-4" or "9:3" are more likely typos than intent. Four digits and two
    // cannot overflow an int, and each field is checked to be digits below.
    const bool date = text.size() >= 10 &&
                      // NOLINTNEXTLINE(cert-err34-c)
                      std::sscanf(s, "%4d-%2d-%2d%n", &year, &month, &day, &used) == 3 &&
                      used == 10;
    if (!date || !isDigits(text.substr(0, 4)) || !isDigits(text.substr(5, 2)) ||
        !isDigits(text.substr(8, 2))) {
        invalidTime(text, "expected YYYY-MM-DD [HH:MM[:SS]] or seconds since the epoch");
    }
    if (text.size() > 10) {
        separator = text[10];
        const std::string clock = text.substr(11);
        const bool hm = clock.size() == 5 && isDigits(clock.substr(0, 2)) && clock[2] == ':' &&
                        isDigits(clock.substr(3, 2));
        const bool hms = clock.size() == 8 && isDigits(clock.substr(0, 2)) && clock[2] == ':' &&
                         isDigits(clock.substr(3, 2)) && clock[5] == ':' &&
                         isDigits(clock.substr(6, 2));
        if ((separator != ' ' && separator != 'T') || !(hm || hms)) {
            invalidTime(text, "expected YYYY-MM-DD [HH:MM[:SS]] or seconds since the epoch");
        }
        hour = std::stoi(clock.substr(0, 2));
        minute = std::stoi(clock.substr(3, 2));
        second = hms ? std::stoi(clock.substr(6, 2)) : 0;
    }
    std::tm wanted{};
    wanted.tm_year = year - 1900;
    wanted.tm_mon = month - 1;
    wanted.tm_mday = day;
    wanted.tm_hour = hour;
    wanted.tm_min = minute;
    wanted.tm_sec = second;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        invalidTime(text, "no such date or time");
    }
    if (day > orx::common::time::daysInMonth(year, month - 1)) {
        invalidTime(text, "no such date");
    }
    // Both guesses: a time passed twice has two answers, a skipped one none.
    const auto summer = localToEpoch(wanted, 1);
    const auto winter = localToEpoch(wanted, 0);
    if (summer && winter) {
        return std::min(*summer, *winter);
    }
    if (summer || winter) {
        return summer ? *summer : *winter;
    }
    // A zone without daylight saving, or a date mktime normalised (31 April).
    if (const auto plain = localToEpoch(wanted, -1)) {
        return *plain;
    }
    // A 32-bit time (the card's) ends in January 2038 and begins in December 1901.
    if (sizeof(std::time_t) < sizeof(std::int64_t) && (year >= 2038 || year <= 1901)) {
        invalidTime(text, "this system's time cannot hold it");
    }
    invalidTime(text, "that local time is skipped by the change to daylight saving time");
}

std::string describeUntil(std::int64_t target, std::int64_t now) {
    const std::int64_t left = target - now;
    if (left <= 0) {
        return "reached";
    }
    if (left < kHour) {
        return "in " + std::to_string((left + kMinute - 1) / kMinute) + " min";
    }
    if (left < 2 * kDay) {
        return "in " + std::to_string(left / kHour) + " h " +
               std::to_string(left % kHour / kMinute) + " min";
    }
    return "in " + std::to_string(left / kDay) + " days";
}

std::string describeAge(std::int64_t seconds) {
    if (seconds < kMinute) {
        return std::to_string(std::max<std::int64_t>(seconds, 0)) + " s";
    }
    if (seconds < kHour) {
        return std::to_string(seconds / kMinute) + " min";
    }
    if (seconds < 2 * kDay) {
        return std::to_string(seconds / kHour) + " h " + std::to_string(seconds % kHour / kMinute) +
               " min";
    }
    return std::to_string(seconds / kDay) + " days";
}

} // namespace cardforms
