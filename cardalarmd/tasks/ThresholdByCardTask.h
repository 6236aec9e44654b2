#pragma once

#include "config/ThresholdByCardCds.h"
#include "manager/IPowerTask.h"
#include "orx/common/FaultHistory.h"

#include <cstdint>
#include <memory>

namespace orx::kivpowermisc {

// Task of one threshold alarm (Traits: see config/ThresholdAlarmTraits.h), evaluated every
// 2 seconds from the high-priority timer. Construction opens its settings object's client
// connection; init() loads the settings and follows their changes.
//
// One evaluation reads the status and the measure through a fresh client connection named
// Traits::kTaskClientName, in the order Traits::kTaskReadOrder, decides with the configured
// threshold and writes the status only when the alarm changes state. Nothing is read for a
// disabled alarm or unresolved channels. A failure is reported with Traits::kTaskFailureText when
// it starts a lasting fault, and the end of the fault with its count; nothing is written then.
template <typename Traits>
class ThresholdByCardTask : public IPowerTask {
public:
    static constexpr std::int32_t kInterval = 2;

    ThresholdByCardTask();
    ~ThresholdByCardTask() override;

    void init() override;
    void exec() override;

private:
    std::unique_ptr<ThresholdByCardCds<Traits>> mCds;
    // Failures of the evaluations, told when they start and end (timer thread only).
    orx::common::FaultHistory mFaults;
};

} // namespace orx::kivpowermisc
