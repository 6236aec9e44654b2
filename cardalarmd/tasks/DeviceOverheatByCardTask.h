#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The device overheat alarm's task.
using DeviceOverheatByCardTask = ThresholdByCardTask<DeviceOverheatTraits>;

} // namespace orx::kivpowermisc
