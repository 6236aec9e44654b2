#pragma once

#include "config/DeviceOverheatByCardCds.h"
#include "manager/IPowerTask.h"
#include "orx/common/FaultHistory.h"

#include <memory>

namespace orx::kivpowermisc {

// The device overheat alarm, evaluated every 2 seconds from the high-priority timer.
class DeviceOverheatByCardTask : public IPowerTask {
public:
    DeviceOverheatByCardTask();
    ~DeviceOverheatByCardTask() override;

    void init() override;
    void exec() override;

private:
    std::unique_ptr<DeviceOverheatByCardCds> mCds;
    // Failures of the evaluations, told when they start and end (timer thread only).
    orx::common::FaultHistory mFaults;
};

} // namespace orx::kivpowermisc
