#include "AlarmCatalog.h"

#include "Errors.h"

#include "config/BatteryLcmConfigCds.h"
#include "config/ThresholdAlarmTraits.h"

#include <cmath>
#include <cstdio>

namespace cdsctl {

namespace alarmd = orx::kivpowermisc;

// Where cardalarmd reads and writes: its own constants, so that the two cannot drift apart.
const std::string kPowerMiscKey = alarmd::kPowerMiscKey;
const std::string kAlarmParentDevice = std::to_string(alarmd::kAlarmParentDeviceId);

namespace {

using Misc = qz::proto::PowerMiscSettings;

// A device path of cardalarmd's traits as a reference below the parent: "Outputs/Outputs.1".
template <std::size_t N>
std::string joined(const std::array<const char*, N>& names) {
    std::string path;
    for (const char* name : names) {
        path += (path.empty() ? "" : "/") + std::string(name);
    }
    return path;
}

} // namespace

const std::string kPowerBankPath = joined(alarmd::kPowerBankPath);
const std::string kReplacementDateChannel = alarmd::kLcmReplacementDateChannel;

namespace {

// Units and devices as cardalarmd reads them: remaining seconds against minutes, state of charge
// against percent, temperature against hundredths of a degree, load against percent.
const std::vector<AlarmInfo> kAlarms = {
    {"backup-time", "backup time low", "min", 1, 0, 0, 1440,
     joined(alarmd::BackupTimeTraits::kDevicePath), alarmd::BackupTimeTraits::kStatusChannel,
     alarmd::BackupTimeTraits::kMeasureChannel, 60.0,
     [](Misc& m) { return m.mutable_battery_time_low()->mutable_enable(); },
     [](Misc& m) { return m.mutable_battery_time_low()->mutable_threshold(); }},
    {"capacity", "battery capacity low", "%", 1, 0, 0, 100,
     joined(alarmd::BatteryCapTraits::kDevicePath), alarmd::BatteryCapTraits::kStatusChannel,
     alarmd::BatteryCapTraits::kMeasureChannel, 1.0,
     [](Misc& m) { return m.mutable_battery_cap_low()->mutable_enable(); },
     [](Misc& m) { return m.mutable_battery_cap_low()->mutable_threshold(); }},
    {"replacement", "replacement date reached", "", 1, 0, 0, 0, joined(alarmd::kPowerBankPath),
     alarmd::kLcmStatusChannel, alarmd::kLcmReplacementDateChannel, 1.0,
     [](Misc& m) { return m.mutable_battery_lcm()->mutable_enable(); }, nullptr},
    {"overheat", "overheat", "°C", 100, 2, 0, 150,
     joined(alarmd::DeviceOverheatTraits::kDevicePath),
     alarmd::DeviceOverheatTraits::kStatusChannel, alarmd::DeviceOverheatTraits::kMeasureChannel,
     1.0, [](Misc& m) { return m.mutable_device_overheated()->mutable_enable(); },
     [](Misc& m) { return m.mutable_device_overheated()->mutable_threshold(); }},
    {"overload", "overload", "% load", 1, 0, 0, 200,
     joined(alarmd::DeviceOverloadTraits::kDevicePath),
     alarmd::DeviceOverloadTraits::kStatusChannel, alarmd::DeviceOverloadTraits::kMeasureChannel,
     1.0, [](Misc& m) { return m.mutable_device_overload()->mutable_enable(); },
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
    throw InputError("no alarm " + quoteInput(name) + " (the alarms are " + names() + ")");
}

double thresholdOf(const AlarmInfo& alarm, std::int32_t setting) {
    return static_cast<double>(static_cast<std::uint32_t>(setting)) / alarm.scale;
}

std::int32_t parseThreshold(const AlarmInfo& alarm, const std::string& text) {
    const std::string range =
        formatNumber(alarm.minimum) + " to " + formatNumber(alarm.maximum) + " " + alarm.unit;
    const auto refuse = [&](const std::string& why) -> InputError {
        return InputError("invalid " + std::string(alarm.name) + " threshold " + quoteInput(text) +
                          " (" + why + ")");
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
