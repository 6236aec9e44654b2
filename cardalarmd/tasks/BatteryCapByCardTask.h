#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The battery remaining capacity low alarm's task.
using BatteryCapByCardTask = ThresholdByCardTask<BatteryCapTraits>;

} // namespace orx::kivpowermisc
