#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The device overheat alarm's task.
using DeviceOverheatByCardTask = ThresholdByCardTask<DeviceOverheatTraits>;

} // namespace orx::kivpowermisc
