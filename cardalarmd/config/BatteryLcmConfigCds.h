#pragma once

#include "cardalarmd/config/LcmConfig.h"
#include "cdsapi/CdsAccessor.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace orx::kivpowermisc {

// The battery LCM alarm's channels on the power bank: the expiry status, and the replacement
// date it publishes (seconds since the epoch).
constexpr const char* kLcmStatusChannel = "PowerDistribution.Status.LcmExpiredByCard";
constexpr const char* kLcmReplacementDateChannel = "PowerDistribution.Status.LcmReplacementDate";

// Settings object of the battery LCM alarm. It loads the enable flag, the installation date and
// the lifetime from "KIV_POWER_MISC", computes the replacement date, resolves (or creates) the
// expiry status channel and the replacement-date channel, writes both, and repeats all of it
// after every change of the settings. The getters lock the object.
class BatteryLcmConfigCds {
public:
    BatteryLcmConfigCds();
    virtual ~BatteryLcmConfigCds();
    BatteryLcmConfigCds(const BatteryLcmConfigCds&) = delete;
    BatteryLcmConfigCds& operator=(const BatteryLcmConfigCds&) = delete;

    // First load, then the subscription to settings changes; reports its own failures.
    void initialize();

    bool isEnabled() const;
    // Seconds since the epoch; kNoReplacementDate while no date is known.
    std::int32_t getReplacementDate() const;
    // All bits set while unresolved.
    std::uint64_t getStatusChannelId() const;
    std::uint64_t getReplacementDateChannelId() const;
    std::int32_t getInstallationDate() const;
    std::int32_t getLifetimeMonths() const;

private:
    void loadConfiguration();
    void onConfigurationChanged();
    void updateReplacementDate();

    std::unique_ptr<LcmConfig> mConfig;
    std::int32_t mReplacementDate;
    std::unique_ptr<cdsapi::CdsAccessor> mAccessor;
    std::uint64_t mStatusChannelId = cdsapi::kInvalidId;
    std::uint64_t mReplacementDateChannelId = cdsapi::kInvalidId;
    mutable std::mutex mMutex;
};

} // namespace orx::kivpowermisc
