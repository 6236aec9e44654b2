#pragma once

#include "cardalarmd/config/BackupTimeByCardCds.h"
#include "cardalarmd/config/BatteryCapByCardCds.h"
#include "cardalarmd/config/DeviceOverheatByCardCds.h"
#include "cardalarmd/config/DeviceOverloadByCardCds.h"
#include "cardalarmd/tests/AlarmStoreFixture.h"

#include <cstdint>

// What the tests know of each threshold alarm, written out independently of the code's traits.
namespace alarmtest {

template <typename Cds>
struct ThresholdAlarm;

template <>
struct ThresholdAlarm<orx::kivpowermisc::BackupTimeByCardCds> {
    static constexpr const char* kName = "BackupTime";
    static constexpr AlarmDevice kDevice = AlarmDevice::PowerBank;
    static constexpr const char* kStatus = "PowerDistribution.Status.BatteryBackupTimeLowByCard";
    static constexpr const char* kMeasure = "PowerDistribution.Measure.RemainingTime";
    static constexpr std::uint32_t kInitial = 0;
    static constexpr std::int32_t kSetting = 10;
    static constexpr std::uint32_t kThreshold = 10;
    static qz::CValue activeMeasure() { return qz::CValue(std::uint32_t{599}); }
    static qz::CValue inactiveMeasure() { return qz::CValue(std::uint32_t{600}); }
    // Clears an active alarm (below any hysteresis band).
    static qz::CValue clearMeasure() { return qz::CValue(std::uint32_t{600}); }
    static qz::proto::PowerMiscSettings settings(bool enabled, std::int32_t threshold) {
        qz::proto::PowerMiscSettings misc;
        auto* alarm = misc.mutable_battery_time_low();
        setThresholdAlarm(alarm->mutable_enable(), alarm->mutable_threshold(), enabled, threshold);
        return misc;
    }
    static constexpr const char* kSettingsReadFailure = "BackupTimeConfig load oob data fail: ";
    static constexpr const char* kDeviceNotFound = "BackupTimeConfig device not found: ";
    static constexpr const char* kChannelFailure = "config backup time channel fail: ";
    static constexpr const char* kChangeFailure = "backup time config change callback error: ";
    static constexpr const char* kInitializeFailure =
        "initialize backup time configuration error: ";
};

template <>
struct ThresholdAlarm<orx::kivpowermisc::BatteryCapByCardCds> {
    static constexpr const char* kName = "BatteryCap";
    static constexpr AlarmDevice kDevice = AlarmDevice::PowerBank;
    static constexpr const char* kStatus =
        "PowerDistribution.Status.BatteryRemainCapacityLowByCard";
    static constexpr const char* kMeasure = "PowerDistribution.Measure.StateOfCharge";
    static constexpr std::uint32_t kInitial = 30;
    static constexpr std::int32_t kSetting = 30;
    static constexpr std::uint32_t kThreshold = 30;
    static qz::CValue activeMeasure() { return qz::CValue(29.9F); }
    static qz::CValue inactiveMeasure() { return qz::CValue(30.0F); }
    // Clears an active alarm (below any hysteresis band).
    static qz::CValue clearMeasure() { return qz::CValue(30.0F); }
    static qz::proto::PowerMiscSettings settings(bool enabled, std::int32_t threshold) {
        qz::proto::PowerMiscSettings misc;
        auto* alarm = misc.mutable_battery_cap_low();
        setThresholdAlarm(alarm->mutable_enable(), alarm->mutable_threshold(), enabled, threshold);
        return misc;
    }
    static constexpr const char* kSettingsReadFailure = "BattCapConfig load oob data fail: ";
    static constexpr const char* kDeviceNotFound = "BattCapConfig device not found: ";
    static constexpr const char* kChannelFailure = "config battery cap channel fail: ";
    static constexpr const char* kChangeFailure = "battery cap config change callback error: ";
    static constexpr const char* kInitializeFailure = "initialize batt cap configuration error: ";
};

template <>
struct ThresholdAlarm<orx::kivpowermisc::DeviceOverheatByCardCds> {
    static constexpr const char* kName = "DeviceOverheat";
    static constexpr AlarmDevice kDevice = AlarmDevice::Environment;
    static constexpr const char* kStatus = "PowerDistribution.Status.DeviceOverheatByCard";
    static constexpr const char* kMeasure = "PowerDistribution.Measure.Temperature";
    static constexpr float kInitial = 363.15F;
    static constexpr std::int32_t kSetting = 35000; // hundredths
    static constexpr float kThreshold = 350.0F;
    static qz::CValue activeMeasure() { return qz::CValue(350.0F); }
    static qz::CValue inactiveMeasure() { return qz::CValue(349.9F); }
    // Clears an active alarm (below any hysteresis band).
    static qz::CValue clearMeasure() { return qz::CValue(348.9F); }
    static qz::proto::PowerMiscSettings settings(bool enabled, std::int32_t threshold) {
        qz::proto::PowerMiscSettings misc;
        auto* alarm = misc.mutable_device_overheated();
        setThresholdAlarm(alarm->mutable_enable(), alarm->mutable_threshold(), enabled, threshold);
        return misc;
    }
    static constexpr const char* kSettingsReadFailure = "overheat load oob data fail: ";
    static constexpr const char* kDeviceNotFound = "overheat device not found: ";
    static constexpr const char* kChannelFailure = "config overheat channel fail: ";
    static constexpr const char* kChangeFailure = "overheat config change callback error: ";
    static constexpr const char* kInitializeFailure = "initialize overheat configuration error: ";
};

template <>
struct ThresholdAlarm<orx::kivpowermisc::DeviceOverloadByCardCds> {
    static constexpr const char* kName = "DeviceOverload";
    static constexpr AlarmDevice kDevice = AlarmDevice::Output;
    static constexpr const char* kStatus = "PowerDistribution.Status.DeviceOverloadByCard";
    static constexpr const char* kMeasure = "PowerDistribution.Measure.PercentLoad";
    static constexpr std::uint32_t kInitial = 90;
    static constexpr std::int32_t kSetting = 90;
    static constexpr std::uint32_t kThreshold = 90;
    static qz::CValue activeMeasure() { return qz::CValue(90.0F); }
    static qz::CValue inactiveMeasure() { return qz::CValue(89.9F); }
    // Clears an active alarm (below any hysteresis band).
    static qz::CValue clearMeasure() { return qz::CValue(88.9F); }
    static qz::proto::PowerMiscSettings settings(bool enabled, std::int32_t threshold) {
        qz::proto::PowerMiscSettings misc;
        auto* alarm = misc.mutable_device_overload();
        setThresholdAlarm(alarm->mutable_enable(), alarm->mutable_threshold(), enabled, threshold);
        return misc;
    }
    static constexpr const char* kSettingsReadFailure = "overload load oob data fail: ";
    static constexpr const char* kDeviceNotFound = "overload device not found: ";
    static constexpr const char* kChannelFailure = "config overload channel fail: ";
    static constexpr const char* kChangeFailure = "overload config change callback error: ";
    static constexpr const char* kInitializeFailure = "initialize overload configuration error: ";
};

} // namespace alarmtest
