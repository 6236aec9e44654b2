#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The device overload alarm's task.
using DeviceOverloadByCardTask = ThresholdByCardTask<DeviceOverloadTraits>;

} // namespace orx::kivpowermisc
