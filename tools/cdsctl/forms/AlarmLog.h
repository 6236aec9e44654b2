#pragma once

#include "cardmodel/Alarms.h"
#include "cdsapi/StoreAdmin.h"
#include "store/DeviceTree.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cdsctl {

// Which events of the store's alarm log a reader asked for: those from `since` to `until`
// (seconds since the epoch, both included), the last `last` of them.
struct AlarmLogFilter {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    std::optional<std::size_t> last;
};

// The events that pass `filter`, oldest first. Times are compared event by event: a clock set
// back leaves the log in the order of its numbers, not of its times.
std::vector<cdsapi::AlarmEvent> selectAlarmEvents(std::vector<cdsapi::AlarmEvent> events,
                                                  const AlarmLogFilter& filter);

// The alarm of cardalarmd whose status channel the event is on; nullptr for any other channel.
const cardmodel::Alarm* alarmOfEvent(const DeviceTree& tree, const cdsapi::AlarmEvent& event);

// One line: local time, the alarm's operator name (else DEVICE:CHANNEL), what happened:
// "2027-01-04 09:30:15 overheat raised", "... 20/Card:Load changed to 52.5".
std::string alarmEventText(const DeviceTree& tree, const cdsapi::AlarmEvent& event);

// The same as an object: seq, time and time_text (as audit --json), alarm (null for another
// channel), device, channel, event, kind, value and text (as get --json), measure, threshold.
nlohmann::ordered_json alarmEventJson(const DeviceTree& tree, const cdsapi::AlarmEvent& event);

} // namespace cdsctl
