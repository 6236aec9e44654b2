#pragma once

#include "config/DeviceOverloadByCardCds.h"
#include "manager/IPowerTask.h"
#include "orx/common/FaultHistory.h"

#include <memory>

namespace orx::kivpowermisc {

// The device overload alarm, evaluated every 2 seconds from the high-priority timer.
class DeviceOverloadByCardTask : public IPowerTask {
public:
    DeviceOverloadByCardTask();
    ~DeviceOverloadByCardTask() override;

    void init() override;
    void exec() override;

private:
    std::unique_ptr<DeviceOverloadByCardCds> mCds;
    // Failures of the evaluations, told when they start and end (timer thread only).
    orx::common::FaultHistory mFaults;
};

} // namespace orx::kivpowermisc
