#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/config/ThresholdByCardCds.h"

namespace orx::kivpowermisc {

// Settings object of the device overheat alarm.
using DeviceOverheatByCardCds = ThresholdByCardCds<DeviceOverheatTraits>;

} // namespace orx::kivpowermisc
