#include "cardalarmd/config/ThresholdByCardCds.h"

#include "cardalarmd/config/SettingsSupport.h"
#include "cardalarmd/config/ThresholdAlarmTraits.h"

namespace orx::kivpowermisc {

template <typename Traits>
ThresholdByCardCds<Traits>::ThresholdByCardCds()
    : mAccessor(std::make_unique<cdsapi::CdsAccessor>(Traits::kClientName, true)) {}

template <typename Traits>
ThresholdByCardCds<Traits>::~ThresholdByCardCds() {
    // Ends the notifications before the members that a running callback uses go away.
    mAccessor->close();
}

template <typename Traits>
void ThresholdByCardCds<Traits>::initialize() {
    loadAndFollowSettings(
        *mAccessor, [this] { loadConfiguration(); }, [this] { onConfigurationChanged(); },
        Traits::kMessages.initializeFailure);
}

template <typename Traits>
void ThresholdByCardCds<Traits>::onConfigurationChanged() {
    runReportingFailure(Traits::kMessages.changeCallbackFailure, [this] { loadConfiguration(); });
}

template <typename Traits>
void ThresholdByCardCds<Traits>::loadConfiguration() {
    const std::lock_guard<std::mutex> lock(mMutex);

    {
        const qz::proto::PowerMiscSettings misc =
            readPowerMiscSettings(*mAccessor, Traits::kMessages.settingsReadFailure);
        const auto& alarm = Traits::settings(misc);
        mEnabled = alarm.enable().value();
        mThreshold = Traits::threshold(alarm.threshold().value());
    }

    cdsapi::InBandAccessor& inBand = mAccessor->inBand();
    const cdsapi::DeviceId deviceId =
        findAlarmDevice(inBand, Traits::kDevicePath, Traits::kMessages.deviceNotFound);

    runReportingFailure(Traits::kMessages.channelSetupFailure, [&] {
        const cdsapi::ChannelId existing =
            inBand.getCatchedChannelId(deviceId, Traits::kStatusChannel);
        mStatusChannelId = existing != cdsapi::kInvalidId
                               ? existing
                               : inBand.emplaceChannel(deviceId, Traits::kStatusChannel, true);
        inBand.setChannelAlarmEnabled(mStatusChannelId, mEnabled);
        mMeasureChannelId = inBand.getCatchedChannelId(deviceId, Traits::kMeasureChannel);
        bool active = false;
        if (mEnabled && mMeasureChannelId != cdsapi::kInvalidId) {
            // Decided from the alarm's current state, so that a reload does not clear an alarm
            // held inside its hysteresis band. A new channel starts from not active.
            const bool wasActive =
                existing != cdsapi::kInvalidId && readStatusOrInactive(inBand, existing);
            const auto value = Traits::measure(inBand.getChannelCValue(mMeasureChannelId));
            active = Traits::decide(value, mThreshold, wasActive);
        }
        writeStatus(inBand, mStatusChannelId, Traits::kStatusChannel, active);
    });
}

template <typename Traits>
bool ThresholdByCardCds<Traits>::isEnabled() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mEnabled;
}

template <typename Traits>
typename ThresholdByCardCds<Traits>::Threshold ThresholdByCardCds<Traits>::getThreshold() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mThreshold;
}

template <typename Traits>
std::uint64_t ThresholdByCardCds<Traits>::getStatusChannelId() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mStatusChannelId;
}

template <typename Traits>
std::uint64_t ThresholdByCardCds<Traits>::getMeasureChannelId() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mMeasureChannelId;
}

#define CARDALARMD_BUILD_CDS(Traits) template class ThresholdByCardCds<Traits>;
CARDALARMD_THRESHOLD_ALARMS(CARDALARMD_BUILD_CDS)
#undef CARDALARMD_BUILD_CDS

} // namespace orx::kivpowermisc
