#pragma once

#include "cardforms/DeviceTree.h"
#include "cardmodel/Alarms.h"
#include "cdsapi/StoreAdmin.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cardforms {

// The alarm of cardalarmd whose status channel this is (on the device at that path,
// "20/Environment"); nullptr for any other channel.
const cardmodel::Alarm* alarmOfChannel(const std::string& devicePath, const std::string& channel);

// Whether this is the channel where cardalarmd writes the battery's replacement date.
bool isReplacementDate(const std::string& devicePath, const std::string& channel);

// The alarm of cardalarmd whose status channel the event is on; nullptr for any other channel.
const cardmodel::Alarm* alarmOfEvent(const DeviceTree& tree, const cdsapi::AlarmEvent& event);

// One line: local time, the alarm's operator name (else DEVICE:CHANNEL), what happened:
// "2027-01-04 09:30:15 overheat raised", "... 20/Card:Load changed to 52.5".
std::string alarmEventText(const DeviceTree& tree, const cdsapi::AlarmEvent& event);

// The same as an object: seq, time and time_text (as audit --json), alarm (null for another
// channel), device, channel, event, kind, value and text (as get --json), measure, threshold.
nlohmann::ordered_json alarmEventJson(const DeviceTree& tree, const cdsapi::AlarmEvent& event);

} // namespace cardforms
