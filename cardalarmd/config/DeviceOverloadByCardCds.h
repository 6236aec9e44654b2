#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/config/ThresholdByCardCds.h"

namespace orx::kivpowermisc {

// Settings object of the device overload alarm.
using DeviceOverloadByCardCds = ThresholdByCardCds<DeviceOverloadTraits>;

} // namespace orx::kivpowermisc
