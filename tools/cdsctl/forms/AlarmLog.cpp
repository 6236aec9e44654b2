#include "forms/AlarmLog.h"

#include "forms/TimeText.h"
#include "forms/ValueText.h"

#include <nlohmann/json.hpp>

namespace cdsctl {
namespace {

std::string subjectOf(const DeviceTree& tree, const cdsapi::AlarmEvent& event) {
    if (const cardmodel::Alarm* alarm = alarmOfEvent(tree, event)) {
        return alarm->name;
    }
    return tree.pathOf(event.deviceId) + ":" + event.channel;
}

nlohmann::ordered_json optionalNumber(const std::optional<double>& number) {
    return number ? nlohmann::ordered_json(*number) : nlohmann::ordered_json(nullptr);
}

} // namespace

const cardmodel::Alarm* alarmOfEvent(const DeviceTree& tree, const cdsapi::AlarmEvent& event) {
    const std::string parent = std::to_string(cardmodel::kAlarmParentDeviceId) + "/";
    const std::string path = tree.pathOf(event.deviceId);
    if (path.compare(0, parent.size(), parent) != 0) {
        return nullptr;
    }
    return cardmodel::alarmOfStatus(path.substr(parent.size()), event.channel);
}

std::string alarmEventText(const DeviceTree& tree, const cdsapi::AlarmEvent& event) {
    std::string text = formatTime(event.time) + " " + subjectOf(tree, event) + " " +
                       cdsapi::alarmEventName(event.kind);
    if (event.kind == cdsapi::AlarmEvent::Changed) {
        text += " to " + formatValue(event.value);
    }
    if (event.measure || event.threshold) {
        text += " (measure " +
                (event.measure ? cardmodel::formatNumber(*event.measure) : "unknown") +
                ", threshold " +
                (event.threshold ? cardmodel::formatNumber(*event.threshold) : "unknown") + ")";
    }
    return text;
}

nlohmann::ordered_json alarmEventJson(const DeviceTree& tree, const cdsapi::AlarmEvent& event) {
    const cardmodel::Alarm* alarm = alarmOfEvent(tree, event);
    return {{"seq", event.seq},
            {"time", event.time},
            {"time_text", formatTime(event.time)},
            {"alarm", alarm != nullptr ? nlohmann::ordered_json(alarm->name)
                                       : nlohmann::ordered_json(nullptr)},
            {"device", tree.pathOf(event.deviceId)},
            {"channel", event.channel},
            {"event", cdsapi::alarmEventName(event.kind)},
            {"kind", qz::CValue::kindName(event.value.kind())},
            {"value", valueJson(event.value)},
            {"text", formatValue(event.value)},
            {"measure", optionalNumber(event.measure)},
            {"threshold", optionalNumber(event.threshold)}};
}

} // namespace cdsctl
