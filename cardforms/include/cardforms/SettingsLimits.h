#pragma once

#include "cardforms/JsonTree.h"
#include "qz/proto/messages.pb.h"

#include <cstddef>
#include <string>

namespace cardforms {

// The key whose record holds the battery-test schedules.
inline const std::string kScheduleServiceKey = "KIV_SCHEDULE_SERVICE";

// Refuses a record that the store or the daemons would not take: more than
// cdsapi::kMaxSettingsBytes serialized `bytes`, or, under kScheduleServiceKey, more than
// qz::kMaxBatteryTestSchedules schedules. Throws InputError without the key, so that callers
// can say where the record came from.
void checkSettingsLimits(const std::string& key, const qz::proto::toolkitStruct& record,
                         std::size_t bytes);

// What the JSON reader of a record under `key` refuses as it reads: a list longer than any
// record that checkSettingsLimits takes, so that nothing past it is read or converted.
JsonTreeLimits settingsJsonLimits(const std::string& key);

} // namespace cardforms
