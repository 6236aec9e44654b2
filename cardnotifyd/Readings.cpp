#include "cardnotifyd/Readings.h"

namespace cardnotifyd {
namespace {

std::string keyOf(const std::string& devicePath, const std::string& channel) {
    return devicePath + ":" + channel;
}

std::string pathOfAlarm(const cardmodel::Alarm& alarm) {
    return std::to_string(cardmodel::kAlarmParentDeviceId) + "/" + alarm.devicePath;
}

} // namespace

Readings Readings::read(cdsapi::StoreAdmin& store,
                        const std::function<std::string(cdsapi::DeviceId)>& pathOf) {
    Readings readings;
    for (const auto& channel : store.channels()) {
        if (!channel.value.empty()) {
            readings.mValues[keyOf(pathOf(channel.deviceId), channel.name)] = channel.value;
        }
    }
    if (const auto bytes = store.settingsBytes(cardmodel::kPowerMiscKey)) {
        qz::proto::toolkitStruct record;
        if (record.ParseFromString(*bytes)) {
            readings.mSettings = record.power_misc();
        }
    }
    return readings;
}

std::optional<double> Readings::measure(const cardmodel::Alarm& alarm) const {
    if (!alarm.hasThreshold()) {
        return std::nullopt; // the replacement alarm's measure is a date, its text says enough
    }
    const auto found = mValues.find(keyOf(pathOfAlarm(alarm), alarm.measureChannel));
    return found == mValues.end() ? std::nullopt : cardmodel::measureOf(alarm, found->second);
}

std::optional<double> Readings::threshold(const cardmodel::Alarm& alarm) const {
    if (!alarm.hasThreshold() || !mSettings) {
        return std::nullopt;
    }
    qz::proto::PowerMiscSettings copy = *mSettings;
    return cardmodel::thresholdOf(alarm, alarm.threshold(copy)->value());
}

} // namespace cardnotifyd
