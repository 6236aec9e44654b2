#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The device overheat alarm's task.
using DeviceOverheatByCardTask = ThresholdByCardTask<DeviceOverheatTraits>;

// Built once, in ThresholdByCardTask.cpp.
extern template class ThresholdByCardTask<DeviceOverheatTraits>;

} // namespace orx::kivpowermisc
