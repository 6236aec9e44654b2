#pragma once

#include "cardforms/SettingsJson.h"

#include <string>

namespace cardforms {

// One field's change of a settings record as the operator reads it: an alarm's threshold by the
// alarm's name in its unit ("overheat threshold 60 °C -> 55.5 °C"), its enable flag by the
// alarm's name ("overheat enabled false -> true"); any other field by its path with its values
// as stored ("schedule_service.battery_test[0].duration.value 60 -> 120"), null where a version
// has no such field.
std::string describeFieldChange(const SettingsFieldChange& change);

} // namespace cardforms
