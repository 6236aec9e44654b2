#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The device overload alarm's task.
using DeviceOverloadByCardTask = ThresholdByCardTask<DeviceOverloadTraits>;

} // namespace orx::kivpowermisc
