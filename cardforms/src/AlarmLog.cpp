#include "cardforms/AlarmLog.h"

#include "cardforms/JsonVocabulary.h"
#include "cardforms/TimeText.h"
#include "cardforms/ValueText.h"

#include <nlohmann/json.hpp>

namespace cardforms {
namespace {

std::string subjectOf(const DeviceTree& tree, const cdsapi::AlarmEvent& event) {
    if (const cardmodel::Alarm* alarm = alarmOfEvent(tree, event)) {
        return alarm->name;
    }
    return tree.pathOf(event.deviceId) + ":" + event.channel;
}

} // namespace

const cardmodel::Alarm* alarmOfChannel(const std::string& devicePath, const std::string& channel) {
    const std::string parent = std::to_string(cardmodel::kAlarmParentDeviceId) + "/";
    if (devicePath.compare(0, parent.size(), parent) != 0) {
        return nullptr;
    }
    return cardmodel::alarmOfStatus(devicePath.substr(parent.size()), channel);
}

bool isReplacementDate(const std::string& devicePath, const std::string& channel) {
    return devicePath ==
               std::to_string(cardmodel::kAlarmParentDeviceId) + "/" + cardmodel::kPowerBankPath &&
           channel == cardmodel::kReplacementDateChannel;
}

const cardmodel::Alarm* alarmOfEvent(const DeviceTree& tree, const cdsapi::AlarmEvent& event) {
    return alarmOfChannel(tree.pathOf(event.deviceId), event.channel);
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
    return jsonOfAlarmEvent(alarmOfEvent(tree, event), tree.pathOf(event.deviceId), event);
}

} // namespace cardforms
