#include "AlarmCatalog.h"

#include "Errors.h"

#include <cmath>
#include <cstdio>

namespace cdsctl {
namespace {

using Misc = qz::proto::PowerMiscSettings;

// Units and devices as cardalarmd reads them: remaining seconds against minutes, state of charge
// against percent, temperature against hundredths of a degree, load against percent.
const std::vector<AlarmInfo> kAlarms = {
    {"backup-time", "backup time low", "min", 1, 0, 0, 1440, kPowerBankPath,
     "PowerDistribution.Status.BatteryBackupTimeLowByCard",
     "PowerDistribution.Measure.RemainingTime", 60.0,
     [](Misc& m) { return m.mutable_battery_time_low()->mutable_enable(); },
     [](Misc& m) { return m.mutable_battery_time_low()->mutable_threshold(); }},
    {"capacity", "battery capacity low", "%", 1, 0, 0, 100, kPowerBankPath,
     "PowerDistribution.Status.BatteryRemainCapacityLowByCard",
     "PowerDistribution.Measure.StateOfCharge", 1.0,
     [](Misc& m) { return m.mutable_battery_cap_low()->mutable_enable(); },
     [](Misc& m) { return m.mutable_battery_cap_low()->mutable_threshold(); }},
    {"replacement", "replacement date reached", "", 1, 0, 0, 0, kPowerBankPath,
     "PowerDistribution.Status.LcmExpiredByCard", "PowerDistribution.Status.LcmReplacementDate",
     1.0, [](Misc& m) { return m.mutable_battery_lcm()->mutable_enable(); }, nullptr},
    {"overheat", "overheat", "°C", 100, 2, 0, 150, "Environment",
     "PowerDistribution.Status.DeviceOverheatByCard", "PowerDistribution.Measure.Temperature", 1.0,
     [](Misc& m) { return m.mutable_device_overheated()->mutable_enable(); },
     [](Misc& m) { return m.mutable_device_overheated()->mutable_threshold(); }},
    {"overload", "overload", "% load", 1, 0, 0, 200, "Outputs/Outputs.1",
     "PowerDistribution.Status.DeviceOverloadByCard", "PowerDistribution.Measure.PercentLoad", 1.0,
     [](Misc& m) { return m.mutable_device_overload()->mutable_enable(); },
     [](Misc& m) { return m.mutable_device_overload()->mutable_threshold(); }},
};

std::string names() {
    std::string text;
    for (const auto& alarm : kAlarms) {
        text += (text.empty() ? "" : ", ") + std::string(alarm.name);
    }
    return text;
}

} // namespace

const std::vector<AlarmInfo>& alarms() {
    return kAlarms;
}

const AlarmInfo& findAlarm(const std::string& name) {
    for (const auto& alarm : kAlarms) {
        if (name == alarm.name) {
            return alarm;
        }
    }
    throw InputError("no alarm \"" + name + "\" (the alarms are " + names() + ")");
}

double thresholdOf(const AlarmInfo& alarm, std::int32_t setting) {
    return static_cast<double>(static_cast<std::uint32_t>(setting)) / alarm.scale;
}

std::int32_t parseThreshold(const AlarmInfo& alarm, const std::string& text) {
    const std::string range =
        formatNumber(alarm.minimum) + " to " + formatNumber(alarm.maximum) + " " + alarm.unit;
    const auto refuse = [&](const std::string& why) -> InputError {
        return InputError("invalid " + std::string(alarm.name) + " threshold \"" + text + "\" (" +
                          why + ")");
    };
    if (!alarm.hasThreshold()) {
        throw InputError(std::string("the ") + alarm.name +
                         " alarm has no threshold; its date comes from cdsctl lcm set");
    }
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits = [](const std::string& part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() || whole.size() > 6 || !digits(whole) || !digits(fraction) ||
        (point != std::string::npos && fraction.empty())) {
        throw refuse("expected a number from " + range);
    }
    if (fraction.size() > static_cast<std::size_t>(alarm.decimals)) {
        throw refuse(alarm.decimals == 0
                         ? "a whole number is expected"
                         : "at most " + std::to_string(alarm.decimals) + " decimals");
    }
    std::int64_t value = std::stoll(whole);
    std::string scaled = fraction;
    scaled.resize(static_cast<std::size_t>(alarm.decimals), '0');
    for (std::int32_t s = alarm.scale; s > 1; s /= 10) {
        value *= 10;
    }
    value += scaled.empty() ? 0 : std::stoll(scaled);
    if (value < std::int64_t{alarm.minimum} * alarm.scale ||
        value > std::int64_t{alarm.maximum} * alarm.scale) {
        throw refuse("expected " + range);
    }
    return static_cast<std::int32_t>(value);
}

std::string formatNumber(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string result = text;
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.') {
        result.pop_back();
    }
    return result == "-0" ? "0" : result;
}

} // namespace cdsctl
