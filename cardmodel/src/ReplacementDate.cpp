#include "cardmodel/ReplacementDate.h"

#include "orx/common/time/Calendar.h"

#include <cstdint>
#include <ctime>

namespace cardmodel {

namespace {

constexpr int kTmYearBase = 1900;

bool sameCalendarTime(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

ReplacementDate notKnown(ReplacementDate::Outcome outcome) {
    return ReplacementDate{outcome, kNoReplacementDate};
}

} // namespace

void addMonthsRollingOver(std::tm& local, std::int32_t months) {
    const std::int64_t monthCount = std::int64_t{local.tm_mon} + months;
    local.tm_year += static_cast<int>(monthCount / 12);
    local.tm_mon = static_cast<int>(monthCount % 12);

    const int length = orx::common::time::daysInMonth(local.tm_year + kTmYearBase, local.tm_mon);
    if (local.tm_mday > length) {
        local.tm_mday %= length;
        local.tm_mon += 1;
    }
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

    addMonthsRollingOver(local, lifetimeMonths);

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

} // namespace cardmodel
