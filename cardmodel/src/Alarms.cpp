#include "cardmodel/Alarms.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace cardmodel {
namespace {

using Misc = qz::proto::PowerMiscSettings;

constexpr double kUInt32Max = std::numeric_limits<std::uint32_t>::max();
constexpr double kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr double kAbsoluteZero = -273.15;                         // °C
constexpr double kNoMaximum = std::numeric_limits<double>::max(); // any finite number

// Units and devices as cardalarmd reads them: remaining seconds against minutes, state of charge
// against percent, temperature against hundredths of a degree, load against percent.
const std::vector<Alarm> kAlarms = {
    {"backup-time", "backup time low", "min", 1, 0, 0, 1440, kPowerBankPath,
     "PowerDistribution.Status.BatteryBackupTimeLowByCard",
     "PowerDistribution.Measure.RemainingTime", 60.0, 0, kUInt32Max,
     [](Misc& m) { return m.mutable_battery_time_low()->mutable_enable(); },
     [](Misc& m) { return m.mutable_battery_time_low()->mutable_threshold(); }},
    {"capacity", "battery capacity low", "%", 1, 0, 0, 100, kPowerBankPath,
     "PowerDistribution.Status.BatteryRemainCapacityLowByCard",
     "PowerDistribution.Measure.StateOfCharge", 1.0, 0, 100,
     [](Misc& m) { return m.mutable_battery_cap_low()->mutable_enable(); },
     [](Misc& m) { return m.mutable_battery_cap_low()->mutable_threshold(); }},
    {"replacement", "replacement date reached", "", 1, 0, 0, 0, kPowerBankPath,
     "PowerDistribution.Status.LcmExpiredByCard", kReplacementDateChannel, 1.0, kInt32Min,
     kInt32Max, [](Misc& m) { return m.mutable_battery_lcm()->mutable_enable(); }, nullptr},
    {"overheat", "overheat", "°C", 100, 2, 0, 150, "Environment",
     "PowerDistribution.Status.DeviceOverheatByCard", "PowerDistribution.Measure.Temperature", 1.0,
     kAbsoluteZero, kNoMaximum,
     [](Misc& m) { return m.mutable_device_overheated()->mutable_enable(); },
     [](Misc& m) { return m.mutable_device_overheated()->mutable_threshold(); }},
    {"overload", "overload", "% load", 1, 0, 0, 200, "Outputs/Outputs.1",
     "PowerDistribution.Status.DeviceOverloadByCard", "PowerDistribution.Measure.PercentLoad", 1.0,
     0, kNoMaximum, [](Misc& m) { return m.mutable_device_overload()->mutable_enable(); },
     [](Misc& m) { return m.mutable_device_overload()->mutable_threshold(); }},
};

} // namespace

const std::vector<Alarm>& alarms() {
    return kAlarms;
}

const Alarm* findAlarm(const std::string& name) {
    for (const auto& alarm : kAlarms) {
        if (name == alarm.name) {
            return &alarm;
        }
    }
    return nullptr;
}

const Alarm* alarmOfStatus(const std::string& devicePath, const std::string& channel) {
    for (const auto& alarm : kAlarms) {
        if (devicePath == alarm.devicePath && channel == alarm.statusChannel) {
            return &alarm;
        }
    }
    return nullptr;
}

std::string alarmNames() {
    std::string text;
    for (const auto& alarm : kAlarms) {
        text += (text.empty() ? "" : ", ") + std::string(alarm.name);
    }
    return text;
}

double thresholdOf(const Alarm& alarm, std::int32_t setting) {
    return static_cast<double>(static_cast<std::uint32_t>(setting)) / alarm.scale;
}

std::optional<double> numberOf(const qz::CValue& value) {
    switch (value.kind()) {
    case qz::CValue::Int32:
        return value.as_int32();
    case qz::CValue::UInt32:
        return value.as_uint32();
    case qz::CValue::Float:
        return value.as_float();
    default:
        return std::nullopt;
    }
}

const Alarm* alarmOfMeasure(const std::string& channel) {
    for (const auto& alarm : kAlarms) {
        if (channel == alarm.measureChannel) {
            return &alarm;
        }
    }
    return nullptr;
}

std::optional<std::string> measureFault(const Alarm& alarm, const qz::CValue& value) {
    if (value.empty()) {
        return std::nullopt;
    }
    const auto number = numberOf(value);
    if (!number) {
        return std::string("a ") + qz::CValue::kindName(value.kind()) + " value, not a number";
    }
    // NaN fails both comparisons; an infinity passes neither end of a finite range.
    if (!(*number >= alarm.measureMinimum && *number <= alarm.measureMaximum)) {
        const std::string range =
            alarm.measureMaximum == kNoMaximum
                ? "at least " + formatNumber(alarm.measureMinimum)
                : formatNumber(alarm.measureMinimum) + " to " + formatNumber(alarm.measureMaximum);
        return value.toString() + ", out of its range (" + range + ")";
    }
    return std::nullopt;
}

std::optional<double> measureOf(const Alarm& alarm, const qz::CValue& value) {
    const auto number = numberOf(value);
    if (!number || measureFault(alarm, value)) {
        return std::nullopt;
    }
    return *number / alarm.measureDivisor;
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

} // namespace cardmodel
