#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/config/ThresholdByCardCds.h"

namespace orx::kivpowermisc {

// Settings object of the battery remaining capacity low alarm.
using BatteryCapByCardCds = ThresholdByCardCds<BatteryCapTraits>;

} // namespace orx::kivpowermisc
