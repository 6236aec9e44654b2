#pragma once

#include "config/BatteryCapByCardCds.h"
#include "manager/IPowerTask.h"
#include "orx/common/FaultHistory.h"

#include <memory>

namespace orx::kivpowermisc {

// The battery remaining capacity low alarm, evaluated every 2 seconds from the high-priority timer.
class BatteryCapByCardTask : public IPowerTask {
public:
    BatteryCapByCardTask();
    ~BatteryCapByCardTask() override;

    void init() override;
    void exec() override;

private:
    std::unique_ptr<BatteryCapByCardCds> mCds;
    // Failures of the evaluations, told when they start and end (timer thread only).
    orx::common::FaultHistory mFaults;
};

} // namespace orx::kivpowermisc
