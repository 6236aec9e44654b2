#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "config/ThresholdByCardCds.h"

namespace orx::kivpowermisc {

// Settings object of the device overload alarm.
using DeviceOverloadByCardCds = ThresholdByCardCds<DeviceOverloadTraits>;

// Built once, in ThresholdByCardCds.cpp.
extern template class ThresholdByCardCds<DeviceOverloadTraits>;

} // namespace orx::kivpowermisc
