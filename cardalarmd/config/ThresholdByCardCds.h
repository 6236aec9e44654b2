#pragma once

#include "cardalarmd/config/ThresholdAlarmTraits.h"
#include "cdsapi/CdsAccessor.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace orx::kivpowermisc {

// Settings object of one threshold alarm (Traits: see ThresholdAlarmTraits.h). It loads the
// alarm's enable flag and threshold from "KIV_POWER_MISC", resolves (or creates) the alarm's
// channels, switches the status channel's alarm handling, writes the status once, and repeats
// all of it after every change of the settings. The getters lock the object, so the alarm's task
// may call them while a settings change is being applied.
template <typename Traits>
class ThresholdByCardCds {
public:
    using Threshold = typename Traits::Threshold;

    ThresholdByCardCds();
    virtual ~ThresholdByCardCds();
    ThresholdByCardCds(const ThresholdByCardCds&) = delete;
    ThresholdByCardCds& operator=(const ThresholdByCardCds&) = delete;

    // First load, then the subscription to settings changes; reports its own failures.
    void initialize();

    bool isEnabled() const;
    Threshold getThreshold() const;
    // All bits set while unresolved.
    std::uint64_t getStatusChannelId() const;
    std::uint64_t getMeasureChannelId() const;

private:
    void loadConfiguration();
    void onConfigurationChanged();

    bool mEnabled = false;
    Threshold mThreshold = Traits::kInitialThreshold;
    std::unique_ptr<cdsapi::CdsAccessor> mAccessor;
    std::uint64_t mStatusChannelId = cdsapi::kInvalidId;
    std::uint64_t mMeasureChannelId = cdsapi::kInvalidId;
    mutable std::mutex mMutex;
};

// Built once for each threshold alarm, in ThresholdByCardCds.cpp.
#define CARDALARMD_EXTERN_CDS(Traits) extern template class ThresholdByCardCds<Traits>;
CARDALARMD_THRESHOLD_ALARMS(CARDALARMD_EXTERN_CDS)
#undef CARDALARMD_EXTERN_CDS

} // namespace orx::kivpowermisc
