#include "tasks/ThresholdByCardTask.h"

#include "cdsapi/CdsAccessor.h"
#include "config/SettingsSupport.h"
#include "tasks/BackupTimeByCardTask.h"
#include "tasks/BatteryCapByCardTask.h"
#include "tasks/DeviceOverheatByCardTask.h"
#include "tasks/DeviceOverloadByCardTask.h"

namespace orx::kivpowermisc {

template <typename Traits>
ThresholdByCardTask<Traits>::ThresholdByCardTask()
    : IPowerTask(kInterval), mCds(std::make_unique<ThresholdByCardCds<Traits>>()) {}

template <typename Traits>
ThresholdByCardTask<Traits>::~ThresholdByCardTask() = default;

template <typename Traits>
void ThresholdByCardTask<Traits>::init() {
    mCds->initialize();
}

template <typename Traits>
void ThresholdByCardTask<Traits>::exec() {
    if (!isDue()) {
        return;
    }
    const std::uint64_t statusId = mCds->getStatusChannelId();
    if (statusId == cdsapi::kInvalidId) {
        return;
    }
    const std::uint64_t measureId = mCds->getMeasureChannelId();
    if (measureId == cdsapi::kInvalidId) {
        return;
    }
    if (!mCds->isEnabled()) {
        return;
    }

    runReportingLastingFailure(Traits::kTaskFailureText, mFaults, [&] {
        cdsapi::CdsAccessor accessor(Traits::kTaskClientName, true);
        cdsapi::InBandAccessor& inBand = accessor.inBand();
        bool active = false;
        typename Traits::Measure value{};
        typename Traits::Threshold threshold{};
        if (Traits::kTaskReadOrder == ThresholdReadOrder::StatusMeasureThreshold) {
            active = inBand.getChannelCValue(statusId).as_bool();
            value = Traits::measure(inBand.getChannelCValue(measureId));
            threshold = mCds->getThreshold();
        } else {
            value = Traits::measure(inBand.getChannelCValue(measureId));
            threshold = mCds->getThreshold();
            active = inBand.getChannelCValue(statusId).as_bool();
        }
        const bool next = Traits::decide(value, threshold, active);
        if (next != active) {
            writeStatus(inBand, statusId, next);
        }
    });
}

template class ThresholdByCardTask<BackupTimeTraits>;
template class ThresholdByCardTask<BatteryCapTraits>;
template class ThresholdByCardTask<DeviceOverheatTraits>;
template class ThresholdByCardTask<DeviceOverloadTraits>;

} // namespace orx::kivpowermisc
