#include "cardforms/SettingsFieldText.h"

#include "cardforms/BatteryTestSchedule.h"
#include "cardforms/TimeText.h"
#include "cardmodel/Alarms.h"

#include <vector>

namespace cardforms {
namespace {

// The path of the one field that `set` writes in KIV_POWER_MISC, as settingsFieldChanges names
// it ("power_misc.device_overheated.threshold.value"): the field that differs between the
// record with `set(0)` and with `set(1)`.
template <typename Set>
std::string fieldOf(Set set) {
    qz::proto::toolkitStruct zero;
    qz::proto::toolkitStruct one;
    set(*zero.mutable_power_misc(), 0);
    set(*one.mutable_power_misc(), 1);
    const auto changes = settingsFieldChanges(zero.SerializeAsString(), one.SerializeAsString());
    return changes.size() == 1 ? changes[0].field : std::string();
}

// Each alarm's enable and threshold fields, found once.
struct AlarmFields {
    const cardmodel::Alarm* alarm;
    std::string enable;
    std::string threshold; // empty for the alarm without one
};

const std::vector<AlarmFields>& alarmFields() {
    static const std::vector<AlarmFields> fields = [] {
        std::vector<AlarmFields> all;
        for (const cardmodel::Alarm& alarm : cardmodel::alarms()) {
            AlarmFields entry{&alarm, fieldOf([&](qz::proto::PowerMiscSettings& misc, int v) {
                                  alarm.enable(misc)->set_value(v != 0);
                              }),
                              ""};
            if (alarm.hasThreshold()) {
                entry.threshold = fieldOf([&](qz::proto::PowerMiscSettings& misc, int v) {
                    alarm.threshold(misc)->set_value(v);
                });
            }
            all.push_back(std::move(entry));
        }
        return all;
    }();
    return fields;
}

// A stored value as the alarm's unit gives it; the stored text for what is no integer.
std::string thresholdText(const cardmodel::Alarm& alarm, const nlohmann::ordered_json& value) {
    if (!value.is_number_integer()) {
        return value.dump();
    }
    return cardmodel::formatNumber(cardmodel::thresholdOf(alarm, value.get<std::int32_t>())) + " " +
           alarm.unit;
}

std::string storedText(const nlohmann::ordered_json& value) {
    return value.dump();
}

std::string timeText(const nlohmann::ordered_json& value) {
    return value.is_number_integer() ? formatTime(value.get<std::int64_t>()) : value.dump();
}

std::string durationText(const nlohmann::ordered_json& value) {
    return value.is_number_integer() ? formatDuration(value.get<std::int32_t>()) : value.dump();
}

} // namespace

std::string describeFieldChange(const SettingsFieldChange& change) {
    for (const AlarmFields& fields : alarmFields()) {
        const cardmodel::Alarm& alarm = *fields.alarm;
        if (change.field == fields.enable) {
            return std::string(alarm.name) + " enabled " + storedText(change.before) + " -> " +
                   storedText(change.after);
        }
        if (!fields.threshold.empty() && change.field == fields.threshold) {
            return std::string(alarm.name) + " threshold " + thresholdText(alarm, change.before) +
                   " -> " + thresholdText(alarm, change.after);
        }
    }
    // A schedule's times and duration as the schedule commands show them.
    const auto endsWith = [&](const std::string& tail) {
        return change.field.size() >= tail.size() &&
               change.field.compare(change.field.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".start_time.value") || endsWith(".last_scheduled_time.value")) {
        return change.field + " " + timeText(change.before) + " -> " + timeText(change.after);
    }
    if (endsWith(".duration.value")) {
        return change.field + " " + durationText(change.before) + " -> " +
               durationText(change.after);
    }
    return change.field + " " + storedText(change.before) + " -> " + storedText(change.after);
}

} // namespace cardforms
