#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/tasks/ThresholdByCardTask.h"

namespace orx::kivpowermisc {

// The battery backup time low alarm's task.
using BackupTimeByCardTask = ThresholdByCardTask<BackupTimeTraits>;

} // namespace orx::kivpowermisc
