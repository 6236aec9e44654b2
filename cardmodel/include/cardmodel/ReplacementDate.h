#pragma once

#include <cstdint>
#include <ctime>

// The battery's replacement date, as cardalarmd computes it for its alarm and as cdsctl checks
// an edit of the installation date or the lifetime against: one rule for both.
namespace cardmodel {

// The replacement date that is not known (the largest 32-bit time): what cardalarmd writes to
// the replacement date channel while it cannot compute one.
inline constexpr std::int32_t kNoReplacementDate = INT32_MAX;

// Whether a replacement date channel's value is a date (not kNoReplacementDate).
constexpr bool isKnownReplacementDate(std::int64_t date) {
    return date != kNoReplacementDate;
}

// Adds `months` (0 or more) calendar months to broken-down local time `local`. A day that the
// target month lacks rolls over into the next month by the excess (31 January + 1 month is
// 3 March in a common year), unlike a monthly battery test, which clamps: see
// orx/common/time/Calendar.h. Leaves normalising (mktime) to the caller.
void addMonthsRollingOver(std::tm& local, std::int32_t months);

struct ReplacementDate {
    enum class Outcome {
        Known,            // `date` holds the replacement date
        NegativeLifetime, // a lifetime below zero months is refused
        OutOfRange,       // the date does not fit a signed 32-bit time
    };
    Outcome outcome = Outcome::Known;
    // Seconds since the epoch; kNoReplacementDate unless the outcome is Known.
    std::int32_t date = 0;
};

// The battery's replacement date: the installation date plus `lifetimeMonths` calendar months
// in the process's local time zone (addMonthsRollingOver). Hour, minute, second and the
// daylight-saving flag stay those of the installation date.
ReplacementDate computeReplacementDate(std::int32_t installationDate, std::int32_t lifetimeMonths);

} // namespace cardmodel
