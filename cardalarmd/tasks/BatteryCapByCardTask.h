#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The battery remaining capacity low alarm's task.
using BatteryCapByCardTask = ThresholdByCardTask<BatteryCapTraits>;

// Built once, in ThresholdByCardTask.cpp.
extern template class ThresholdByCardTask<BatteryCapTraits>;

} // namespace orx::kivpowermisc
