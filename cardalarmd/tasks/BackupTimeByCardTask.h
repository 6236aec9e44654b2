#pragma once

#include "config/BackupTimeByCardCds.h"
#include "manager/IPowerTask.h"
#include "orx/common/FaultHistory.h"

#include <memory>

namespace orx::kivpowermisc {

// The battery backup time low alarm, evaluated every 2 seconds from the high-priority timer.
class BackupTimeByCardTask : public IPowerTask {
public:
    BackupTimeByCardTask();
    ~BackupTimeByCardTask() override;

    void init() override;
    void exec() override;

private:
    std::unique_ptr<BackupTimeByCardCds> mCds;
    // Failures of the evaluations, told when they start and end (timer thread only).
    orx::common::FaultHistory mFaults;
};

} // namespace orx::kivpowermisc
