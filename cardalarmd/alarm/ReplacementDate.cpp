#include "alarm/ReplacementDate.h"

#include "alarm/AlarmDecision.h"

#include <array>
#include <cstdint>
#include <ctime>

namespace orx::kivpowermisc {

namespace {

constexpr std::array<int, 12> kMonthDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kTmYearBase = 1900;

int monthLength(int year, int month) {
    if (month == 1 && isLeapYear(year)) {
        return 29;
    }
    return kMonthDays[static_cast<std::size_t>(month)];
}

bool sameCalendarTime(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

ReplacementDate notKnown(ReplacementDate::Outcome outcome) {
    return ReplacementDate{outcome, kNoReplacementDate};
}

} // namespace

bool isLeapYear(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

ReplacementDate computeReplacementDate(std::int32_t installationDate, std::int32_t lifetimeMonths) {
    if (lifetimeMonths < 0) {
        return notKnown(ReplacementDate::Outcome::NegativeLifetime);
    }

    // localtime_r: the notification thread and the timer threads convert times concurrently.
    const std::time_t installation = installationDate;
    std::tm local{};
    if (localtime_r(&installation, &local) == nullptr) {
        return notKnown(ReplacementDate::Outcome::OutOfRange);
    }

    const std::int64_t monthCount = std::int64_t{local.tm_mon} + lifetimeMonths;
    local.tm_year += static_cast<int>(monthCount / 12);
    local.tm_mon = static_cast<int>(monthCount % 12);

    const int length = monthLength(local.tm_year + kTmYearBase, local.tm_mon);
    if (local.tm_mday > length) {
        local.tm_mday %= length;
        local.tm_mon += 1;
    }

    const std::tm requested = local;
    const std::time_t date = std::mktime(&local);
    if (date == static_cast<std::time_t>(-1)) {
        // -1 is also the second before the epoch; anything else is mktime's failure.
        const std::time_t minusOne = -1;
        std::tm check{};
        if (localtime_r(&minusOne, &check) == nullptr || !sameCalendarTime(check, requested)) {
            return notKnown(ReplacementDate::Outcome::OutOfRange);
        }
    }
    // The largest 32-bit time means "not known", so a date there or beyond is not a date.
    if (date < INT32_MIN || date >= kNoReplacementDate) {
        return notKnown(ReplacementDate::Outcome::OutOfRange);
    }
    return ReplacementDate{ReplacementDate::Outcome::Known, static_cast<std::int32_t>(date)};
}

} // namespace orx::kivpowermisc
