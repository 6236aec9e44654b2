#pragma once

#include "cardmodel/ReplacementDate.h"

#include <cstdint>
#include <ctime>

namespace orx::kivpowermisc {

// The alarm decisions of the by-card alarms: each takes the measured value, the threshold and
// whether the alarm is active now, and returns whether it is active after this evaluation. They
// read and write nothing; the tasks and the settings loads call them with what they read.
// A NaN measure fails every comparison, so it never raises and never clears an alarm.

// Clearing hysteresis of the overheat and overload alarms, in the unit of the measure.
constexpr float kHighAlarmHysteresis = 1.0F;

// The two shapes of a threshold alarm, which each alarm's decision below takes (and a new alarm's
// traits may take directly).
// Raised at value >= threshold, cleared below threshold - kHighAlarmHysteresis.
bool decideHighWithHysteresis(float value, float threshold, bool active);

// Active while value < limit; the same limit raises and clears.
template <typename T>
bool decideBelow(T value, T limit, bool active) {
    if (active) {
        return !(value >= limit);
    }
    return value < limit;
}

// Device overheat: raised at a temperature >= threshold, cleared below threshold - 1.0.
bool decideOverheat(float temperature, float threshold, bool active);

// Device overload: raised at a load >= threshold percent, cleared below threshold - 1.0.
bool decideOverload(float percentLoad, std::uint32_t thresholdPercent, bool active);

// Battery capacity low: active while the state of charge is below the threshold percent.
bool decideBatteryCapLow(float stateOfCharge, std::uint32_t thresholdPercent, bool active);

// Battery backup time low: active while the remaining seconds are below threshold minutes * 60,
// product and comparison in unsigned 32-bit arithmetic.
bool decideBackupTimeLow(std::uint32_t remainingSeconds, std::uint32_t thresholdMinutes,
                         bool active);

// Replacement date of the battery that is not known (the largest 32-bit time).
using cardmodel::kNoReplacementDate;

// True when the replacement date is known and `now` has reached it.
bool isReplacementDateReached(std::int32_t replacementDate, std::time_t now);

// Battery LCM expired: active while the replacement date has been reached.
bool decideLcmExpired(std::int32_t replacementDate, std::time_t now, bool active);

} // namespace orx::kivpowermisc
