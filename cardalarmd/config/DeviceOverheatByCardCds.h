#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "config/ThresholdByCardCds.h"

namespace orx::kivpowermisc {

// Settings object of the device overheat alarm.
using DeviceOverheatByCardCds = ThresholdByCardCds<DeviceOverheatTraits>;

} // namespace orx::kivpowermisc
