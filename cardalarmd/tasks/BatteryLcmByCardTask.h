#pragma once

#include "cardalarmd/config/BatteryLcmConfigCds.h"
#include "cardalarmd/manager/IPowerTask.h"

#include <memory>

namespace orx::kivpowermisc {

// The battery LCM expired alarm: raised once the wall-clock time reaches the replacement date,
// evaluated every 6 hours from the low-priority timer.
class BatteryLcmByCardTask : public IPowerTask {
public:
    BatteryLcmByCardTask();
    ~BatteryLcmByCardTask() override;

    void init() override;
    void exec() override;

private:
    std::unique_ptr<BatteryLcmConfigCds> mCds;
};

} // namespace orx::kivpowermisc
