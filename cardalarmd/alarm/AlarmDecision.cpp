#include "cardalarmd/alarm/AlarmDecision.h"

namespace orx::kivpowermisc {

bool decideHighWithHysteresis(float value, float threshold, bool active) {
    if (active) {
        return !(value < threshold - kHighAlarmHysteresis);
    }
    return value >= threshold;
}

bool decideOverheat(float temperature, float threshold, bool active) {
    return decideHighWithHysteresis(temperature, threshold, active);
}

bool decideOverload(float percentLoad, std::uint32_t thresholdPercent, bool active) {
    return decideHighWithHysteresis(percentLoad, static_cast<float>(thresholdPercent), active);
}

bool decideBatteryCapLow(float stateOfCharge, std::uint32_t thresholdPercent, bool active) {
    return decideBelow(stateOfCharge, static_cast<float>(thresholdPercent), active);
}

bool decideBackupTimeLow(std::uint32_t remainingSeconds, std::uint32_t thresholdMinutes,
                         bool active) {
    const std::uint32_t limit = thresholdMinutes * 60U;
    return decideBelow(remainingSeconds, limit, active);
}

bool isReplacementDateReached(std::int32_t replacementDate, std::time_t now) {
    return replacementDate != kNoReplacementDate && now >= replacementDate;
}

bool decideLcmExpired(std::int32_t replacementDate, std::time_t now, bool /*active*/) {
    // Raised when the date is reached, cleared when it lies in the future again (or is no
    // longer known): the new state does not depend on the current one.
    return isReplacementDateReached(replacementDate, now);
}

} // namespace orx::kivpowermisc
