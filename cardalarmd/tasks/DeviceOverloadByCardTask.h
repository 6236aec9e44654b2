#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The device overload alarm's task.
using DeviceOverloadByCardTask = ThresholdByCardTask<DeviceOverloadTraits>;

// Built once, in ThresholdByCardTask.cpp.
extern template class ThresholdByCardTask<DeviceOverloadTraits>;

} // namespace orx::kivpowermisc
