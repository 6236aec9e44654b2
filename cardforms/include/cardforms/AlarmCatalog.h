#pragma once

#include "cardmodel/Alarms.h"

#include <cstdint>
#include <string>

// The card's alarms as the operator types them: the names and thresholds of the command line,
// checked against the card model (cardmodel/Alarms.h).
namespace cardforms {

// The alarm of that operator's name; throws InputError naming the known alarms.
const cardmodel::Alarm& findAlarm(const std::string& name);

// A threshold typed in the alarm's unit ("45", "45.5") as the setting to store (4550). Refuses
// other forms, more decimals than the alarm has and values outside its range: InputError.
std::int32_t parseThreshold(const cardmodel::Alarm& alarm, const std::string& text);

} // namespace cardforms
