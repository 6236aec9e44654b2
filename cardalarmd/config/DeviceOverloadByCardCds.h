#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "config/ThresholdByCardCds.h"

namespace orx::kivpowermisc {

// Settings object of the device overload alarm.
using DeviceOverloadByCardCds = ThresholdByCardCds<DeviceOverloadTraits>;

} // namespace orx::kivpowermisc
