#pragma once

#include "cdsapi/CdsAccessor.h"
#include "config/SettingsSupport.h"
#include "config/ThresholdByCardCds.h"

namespace orx::kivpowermisc {

// Which channel a threshold task reads first. The order decides which read a failure stops.
enum class ThresholdReadOrder {
    StatusMeasureThreshold,
    MeasureThresholdStatus,
};

// One evaluation of a threshold alarm: reads the status and the measure through a fresh client
// connection named `clientName`, decides with the configured threshold and writes the status
// only when the alarm changes state. Nothing is read for a disabled alarm or unresolved channels.
// A failure is reported with `failureText` when it starts a lasting fault (`faults`), and the
// end of the fault with its count; nothing is written then.
template <typename Traits>
void evaluateThresholdAlarm(const ThresholdByCardCds<Traits>& cds, const char* clientName,
                            ThresholdReadOrder order, const char* failureText,
                            orx::common::FaultHistory& faults) {
    const std::uint64_t statusId = cds.getStatusChannelId();
    if (statusId == cdsapi::kInvalidId) {
        return;
    }
    const std::uint64_t measureId = cds.getMeasureChannelId();
    if (measureId == cdsapi::kInvalidId) {
        return;
    }
    if (!cds.isEnabled()) {
        return;
    }

    runReportingLastingFailure(failureText, faults, [&] {
        cdsapi::CdsAccessor accessor(clientName, true);
        cdsapi::InBandAccessor& inBand = accessor.inBand();
        bool active = false;
        typename Traits::Measure value{};
        typename Traits::Threshold threshold{};
        if (order == ThresholdReadOrder::StatusMeasureThreshold) {
            active = inBand.getChannelCValue(statusId).as_bool();
            value = Traits::measure(inBand.getChannelCValue(measureId));
            threshold = cds.getThreshold();
        } else {
            value = Traits::measure(inBand.getChannelCValue(measureId));
            threshold = cds.getThreshold();
            active = inBand.getChannelCValue(statusId).as_bool();
        }
        const bool next = Traits::decide(value, threshold, active);
        if (next != active) {
            writeStatus(inBand, statusId, next);
        }
    });
}

} // namespace orx::kivpowermisc
