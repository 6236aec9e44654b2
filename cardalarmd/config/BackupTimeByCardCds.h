#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cardalarmd/config/ThresholdByCardCds.h"

namespace orx::kivpowermisc {

// Settings object of the battery backup time low alarm.
using BackupTimeByCardCds = ThresholdByCardCds<BackupTimeTraits>;

} // namespace orx::kivpowermisc
