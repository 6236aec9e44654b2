#pragma once

#include "cardalarmd/config/ThresholdByCardCds.h"
#include "cardalarmd/manager/IPowerTask.h"
#include "cdsapi/CdsAccessor.h"
#include "orx/common/FaultHistory.h"

#include <array>
#include <cstdint>
#include <memory>

namespace orx::kivpowermisc {

// Task of one threshold alarm (Traits: see config/ThresholdAlarmTraits.h), evaluated every
// 2 seconds from the high-priority timer. Construction opens its settings object's client
// connection; init() loads the settings and follows their changes.
//
// One evaluation reads the status and the measure together (one read of the store, in the order
// Traits::kTaskReadOrder): within a high pass, the read of the whole pass (see PassRead);
// otherwise through the task's client connection named Traits::kTaskClientName, kept from one
// evaluation to the next and made anew after a failure, which also writes the status. It decides
// with the
// configured threshold and writes the status only when the alarm changes state. Nothing is read for
// a disabled alarm or unresolved channels. A failure is reported with Traits::kTaskFailureText when
// it starts a lasting fault, and the end of the fault with its count; nothing is written then.
template <typename Traits>
class ThresholdByCardTask : public IPowerTask {
public:
    static constexpr std::int32_t kInterval = 2;

    ThresholdByCardTask();
    ~ThresholdByCardTask() override;

    void init() override;
    void exec() override;
    void askPass(PassRead& pass) const override;
    void execInPass(PassRead& pass) override;

private:
    // One evaluation when due; `pass` holds the channels read for the pass, or is null.
    void run(PassRead* pass);
    void evaluate(std::uint64_t statusId, std::uint64_t measureId, PassRead* pass);
    // The channels in the order of Traits::kTaskReadOrder.
    static std::array<std::uint64_t, 2> readOrder(std::uint64_t statusId, std::uint64_t measureId);

    std::unique_ptr<ThresholdByCardCds<Traits>> mCds;
    // Made by the first evaluation (timer thread only).
    std::unique_ptr<cdsapi::CdsAccessor> mAccessor;
    // Failures of the evaluations, told when they start and end (timer thread only).
    orx::common::FaultHistory mFaults;
};

// Built once for each threshold alarm, in ThresholdByCardTask.cpp.
#define CARDALARMD_EXTERN_TASK(Traits) extern template class ThresholdByCardTask<Traits>;
CARDALARMD_THRESHOLD_ALARMS(CARDALARMD_EXTERN_TASK)
#undef CARDALARMD_EXTERN_TASK

} // namespace orx::kivpowermisc
