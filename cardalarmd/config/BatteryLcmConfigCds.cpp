#include "cardalarmd/config/BatteryLcmConfigCds.h"

#include "cardalarmd/alarm/AlarmDecision.h"
#include "cardalarmd/config/SettingsSupport.h"
#include "cardmodel/ReplacementDate.h"

#include <ctime>
#include <iostream>
#include <string>

namespace orx::kivpowermisc {

namespace {

using cardmodel::computeReplacementDate;
using cardmodel::ReplacementDate;

constexpr const char* kClientName = "Cds_Lcm_Config";

constexpr const char* kSettingsReadFailure = "load oob data fail: ";
constexpr const char* kDeviceNotFound = "device not found: ";
constexpr const char* kStatusChannelFailure = "config lcm channel fail: ";
constexpr const char* kDateChannelFailure = "config end date channel fail: ";
constexpr const char* kChangeCallbackFailure = "lcm config change callback error: ";
constexpr const char* kInitializeFailure = "initialize LCM configuration error: ";

void reportUnknownDate(const LcmConfig& config, ReplacementDate::Outcome outcome) {
    std::string line;
    if (outcome == ReplacementDate::Outcome::NegativeLifetime) {
        line = "lcm lifetime months negative, no replacement date: " +
               std::to_string(config.mLifetimeMonths) + "\n";
    } else {
        line = "lcm replacement date out of range, no replacement date: installation date " +
               std::to_string(config.mInstallationDate) + ", lifetime months " +
               std::to_string(config.mLifetimeMonths) + "\n";
    }
    std::cerr << line << std::flush;
}

} // namespace

BatteryLcmConfigCds::BatteryLcmConfigCds()
    : mConfig(std::make_unique<LcmConfig>()), mReplacementDate(kNoReplacementDate),
      mAccessor(std::make_unique<cdsapi::CdsAccessor>(kClientName, true)) {}

BatteryLcmConfigCds::~BatteryLcmConfigCds() {
    // Ends the notifications before the members that a running callback uses go away.
    mAccessor->close();
    mConfig.reset();
}

void BatteryLcmConfigCds::initialize() {
    loadAndFollowSettings(
        *mAccessor, [this] { loadConfiguration(); }, [this] { onConfigurationChanged(); },
        kInitializeFailure);
}

void BatteryLcmConfigCds::onConfigurationChanged() {
    runReportingFailure(kChangeCallbackFailure, [this] { loadConfiguration(); });
}

void BatteryLcmConfigCds::updateReplacementDate() {
    const ReplacementDate result =
        computeReplacementDate(mConfig->mInstallationDate, mConfig->mLifetimeMonths);
    if (result.outcome != ReplacementDate::Outcome::Known) {
        reportUnknownDate(*mConfig, result.outcome);
    }
    mReplacementDate = result.date;
}

void BatteryLcmConfigCds::loadConfiguration() {
    const std::lock_guard<std::mutex> lock(mMutex);

    {
        const qz::proto::PowerMiscSettings misc =
            readPowerMiscSettings(*mAccessor, kSettingsReadFailure);
        const qz::proto::BatteryLcmByCard& lcm = misc.battery_lcm();
        mConfig->mEnabled = lcm.enable().value();
        mConfig->mInstallationDate = lcm.installation_date().value();
        mConfig->mLifetimeMonths = lcm.lifetime_months().value();
    }

    cdsapi::InBandAccessor& inBand = mAccessor->inBand();
    const cdsapi::DeviceId deviceId = findAlarmDevice(inBand, kPowerBankPath, kDeviceNotFound);

    updateReplacementDate();

    runReportingFailure(kStatusChannelFailure, [&] {
        mStatusChannelId = findOrCreateChannel(inBand, deviceId, kLcmStatusChannel);
        inBand.setChannelAlarmEnabled(mStatusChannelId, mConfig->mEnabled);
        const bool expired =
            mConfig->mEnabled && isReplacementDateReached(mReplacementDate, std::time(nullptr));
        writeStatus(inBand, mStatusChannelId, kLcmStatusChannel, expired);
    });

    runReportingFailure(kDateChannelFailure, [&] {
        mReplacementDateChannelId =
            findOrCreateChannel(inBand, deviceId, kLcmReplacementDateChannel);
        inBand.setChannelCValue(mReplacementDateChannelId, qz::CValue(mReplacementDate));
    });
}

bool BatteryLcmConfigCds::isEnabled() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mConfig->mEnabled;
}

std::int32_t BatteryLcmConfigCds::getReplacementDate() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mReplacementDate;
}

std::uint64_t BatteryLcmConfigCds::getStatusChannelId() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mStatusChannelId;
}

std::uint64_t BatteryLcmConfigCds::getReplacementDateChannelId() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mReplacementDateChannelId;
}

std::int32_t BatteryLcmConfigCds::getInstallationDate() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mConfig->mInstallationDate;
}

std::int32_t BatteryLcmConfigCds::getLifetimeMonths() const {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mConfig->mLifetimeMonths;
}

} // namespace orx::kivpowermisc
