#pragma once

#include "cardforms/SettingsJson.h"

#include <string>

namespace cardforms {

// One field's change of a settings record as the operator reads it: an alarm's threshold by the
// alarm's name in its unit ("overheat threshold 60 °C -> 55.5 °C"), its enable flag by the
// alarm's name ("overheat enabled false -> true"); a schedule's start times in local time and its
// duration as schedule list shows them ("schedule_service.battery_test[0].duration.value 1 min
// -> 2 min"); any other field by its path with its values as stored, null where a version has
// no such field.
std::string describeFieldChange(const SettingsFieldChange& change);

} // namespace cardforms
