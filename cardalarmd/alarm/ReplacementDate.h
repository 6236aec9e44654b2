#pragma once

#include <cstdint>

namespace orx::kivpowermisc {

// Gregorian rule: divisible by 400, or divisible by 4 and not by 100.
bool isLeapYear(int year);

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
// in the process's local time zone. A day that the target month lacks rolls into the next
// month by the excess (31 January + 1 month is 3 March in a common year). Hour, minute, second
// and the daylight-saving flag stay those of the installation date.
ReplacementDate computeReplacementDate(std::int32_t installationDate, std::int32_t lifetimeMonths);

} // namespace orx::kivpowermisc
