#pragma once

#include "config/ThresholdAlarmTraits.h"
#include "tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The battery backup time low alarm's task.
using BackupTimeByCardTask = ThresholdByCardTask<BackupTimeTraits>;

// Built once, in ThresholdByCardTask.cpp.
extern template class ThresholdByCardTask<BackupTimeTraits>;

} // namespace orx::kivpowermisc
