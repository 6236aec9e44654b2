#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The battery remaining capacity low alarm's task.
using BatteryCapByCardTask = ThresholdByCardTask<BatteryCapTraits>;

} // namespace orx::kivpowermisc
