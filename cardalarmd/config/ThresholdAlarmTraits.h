#pragma once

#include "cardalarmd/alarm/AlarmDecision.h"
#include "cardalarmd/config/SettingsSupport.h"
#include "qz/CValue.h"
#include "qz/proto/messages.pb.h"

#include <array>
#include <cstdint>

// The four threshold alarms side by side: everything in which their settings objects and their
// tasks differ, and the one list of them (CARDALARMD_THRESHOLD_ALARMS, at the end). A new
// threshold alarm is its traits here and its entry in that list.
namespace orx::kivpowermisc {

// Which channel a threshold alarm's task reads first. The order decides which read a failure
// stops.
enum class ThresholdReadOrder {
    StatusMeasureThreshold,
    MeasureThresholdStatus,
};

// Diagnostic texts of a settings object; each is followed by the exception's text.
struct ThresholdAlarmMessages {
    const char* settingsReadFailure;
    const char* deviceNotFound;
    const char* channelSetupFailure;
    const char* changeCallbackFailure;
    const char* initializeFailure;
};

// Battery backup time low: remaining seconds against a threshold in minutes.
struct BackupTimeTraits {
    using Threshold = std::uint32_t;
    using Measure = std::uint32_t;
    static constexpr const char* kClientName = "Cds_BackupTime_Config";
    static constexpr Threshold kInitialThreshold = 0;
    static constexpr std::array<const char*, 2> kDevicePath = kPowerBankPath;
    static constexpr const char* kStatusChannel =
        "PowerDistribution.Status.BatteryBackupTimeLowByCard";
    static constexpr const char* kMeasureChannel = "PowerDistribution.Measure.RemainingTime";
    static constexpr ThresholdAlarmMessages kMessages{
        "BackupTimeConfig load oob data fail: ", "BackupTimeConfig device not found: ",
        "config backup time channel fail: ", "backup time config change callback error: ",
        "initialize backup time configuration error: "};
    // The task: its client connection, its failure line and the order of its reads.
    static constexpr const char* kTaskClientName = "BackupTimeByCard";
    static constexpr const char* kTaskFailureText = "Backup time task excute exception: ";
    static constexpr ThresholdReadOrder kTaskReadOrder = ThresholdReadOrder::MeasureThresholdStatus;

    static const qz::proto::BatteryTimeLowByCard&
    settings(const qz::proto::PowerMiscSettings& misc) {
        return misc.battery_time_low();
    }
    static Threshold threshold(std::int32_t setting) { return static_cast<Threshold>(setting); }
    static Measure measure(const qz::CValue& value) { return value.as_uint32(); }
    static bool decide(Measure value, Threshold threshold, bool active) {
        return decideBackupTimeLow(value, threshold, active);
    }
};

// Battery remaining capacity low: state of charge against a threshold in percent.
struct BatteryCapTraits {
    using Threshold = std::uint32_t;
    using Measure = float;
    static constexpr const char* kClientName = "Cds_BattCap_Config";
    static constexpr Threshold kInitialThreshold = 30;
    static constexpr std::array<const char*, 2> kDevicePath = kPowerBankPath;
    static constexpr const char* kStatusChannel =
        "PowerDistribution.Status.BatteryRemainCapacityLowByCard";
    static constexpr const char* kMeasureChannel = "PowerDistribution.Measure.StateOfCharge";
    static constexpr ThresholdAlarmMessages kMessages{
        "BattCapConfig load oob data fail: ", "BattCapConfig device not found: ",
        "config battery cap channel fail: ", "battery cap config change callback error: ",
        "initialize batt cap configuration error: "};
    // The task: its client connection, its failure line and the order of its reads.
    static constexpr const char* kTaskClientName = "BattCapByCard";
    static constexpr const char* kTaskFailureText = "Batt cap task excute exception: ";
    static constexpr ThresholdReadOrder kTaskReadOrder = ThresholdReadOrder::MeasureThresholdStatus;

    static const qz::proto::BatteryCapLowByCard&
    settings(const qz::proto::PowerMiscSettings& misc) {
        return misc.battery_cap_low();
    }
    static Threshold threshold(std::int32_t setting) { return static_cast<Threshold>(setting); }
    static Measure measure(const qz::CValue& value) { return value.as_float(); }
    static bool decide(Measure value, Threshold threshold, bool active) {
        return decideBatteryCapLow(value, threshold, active);
    }
};

// Device overheat: temperature against a threshold that the settings hold in hundredths.
struct DeviceOverheatTraits {
    using Threshold = float;
    using Measure = float;
    static constexpr const char* kClientName = "Cds_Device_Temp_Config";
    static constexpr Threshold kInitialThreshold = 363.15F; // 90 degrees Celsius in kelvin
    static constexpr std::array<const char*, 1> kDevicePath{"Environment"};
    static constexpr const char* kStatusChannel = "PowerDistribution.Status.DeviceOverheatByCard";
    static constexpr const char* kMeasureChannel = "PowerDistribution.Measure.Temperature";
    static constexpr ThresholdAlarmMessages kMessages{
        "overheat load oob data fail: ", "overheat device not found: ",
        "config overheat channel fail: ", "overheat config change callback error: ",
        "initialize overheat configuration error: "};
    // The task: its client connection, its failure line and the order of its reads.
    static constexpr const char* kTaskClientName = "DeviceOverheatByCard";
    static constexpr const char* kTaskFailureText = "overheat task excute exception: ";
    static constexpr ThresholdReadOrder kTaskReadOrder = ThresholdReadOrder::StatusMeasureThreshold;

    static const qz::proto::DeviceOverheatedByCard&
    settings(const qz::proto::PowerMiscSettings& misc) {
        return misc.device_overheated();
    }
    static Threshold threshold(std::int32_t setting) {
        return static_cast<float>(static_cast<std::uint32_t>(setting)) / 100.0F;
    }
    static Measure measure(const qz::CValue& value) { return value.as_float(); }
    static bool decide(Measure value, Threshold threshold, bool active) {
        return decideOverheat(value, threshold, active);
    }
};

// Device overload: output load against a threshold in percent.
struct DeviceOverloadTraits {
    using Threshold = std::uint32_t;
    using Measure = float;
    static constexpr const char* kClientName = "Cds_Device_Load_Config";
    static constexpr Threshold kInitialThreshold = 90;
    static constexpr std::array<const char*, 2> kDevicePath{"Outputs", "Outputs.1"};
    static constexpr const char* kStatusChannel = "PowerDistribution.Status.DeviceOverloadByCard";
    static constexpr const char* kMeasureChannel = "PowerDistribution.Measure.PercentLoad";
    static constexpr ThresholdAlarmMessages kMessages{
        "overload load oob data fail: ", "overload device not found: ",
        "config overload channel fail: ", "overload config change callback error: ",
        "initialize overload configuration error: "};
    // The task: its client connection, its failure line and the order of its reads.
    static constexpr const char* kTaskClientName = "DeviceOverloadByCard";
    static constexpr const char* kTaskFailureText = "overload task excute exception: ";
    static constexpr ThresholdReadOrder kTaskReadOrder = ThresholdReadOrder::StatusMeasureThreshold;

    static const qz::proto::DeviceOverloadByCard&
    settings(const qz::proto::PowerMiscSettings& misc) {
        return misc.device_overload();
    }
    static Threshold threshold(std::int32_t setting) { return static_cast<Threshold>(setting); }
    static Measure measure(const qz::CValue& value) { return value.as_float(); }
    static bool decide(Measure value, Threshold threshold, bool active) {
        return decideOverload(value, threshold, active);
    }
};

} // namespace orx::kivpowermisc

// Every threshold alarm's traits, in the order cardalarmd registers their tasks (after the battery
// LCM alarm's): X(Traits) for each. The settings objects and the tasks are built once for each
// (ThresholdByCardCds.cpp, ThresholdByCardTask.cpp) and registered (AlarmTasks.cpp) from this
// list, and the card model's tests hold it equal to the model's alarms.
#define CARDALARMD_THRESHOLD_ALARMS(X)                                                             \
    X(DeviceOverheatTraits)                                                                        \
    X(DeviceOverloadTraits)                                                                        \
    X(BackupTimeTraits)                                                                            \
    X(BatteryCapTraits)
