#pragma once

#include "qz/proto/messages.pb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cdsctl {

// The key of the settings record that holds every alarm's enable flag and threshold
// (cardalarmd's).
extern const std::string kPowerMiscKey;

// The device that carries the alarms (cardalarmd's); each alarm's device is a path of names
// below it.
extern const std::string kAlarmParentDevice;

// The battery's device (power bank), below kAlarmParentDevice:
// "BackupSystem/BackupSystem.PowerBank".
extern const std::string kPowerBankPath;

// One of cardalarmd's alarms as the operator sees it: where its settings, measure and status
// live, and the unit its threshold is typed and shown in. The five alarms differ only in these
// constants (kAlarms).
struct AlarmInfo {
    const char* name;  // on the command line: "overheat"
    const char* title; // in listings: "overheat"
    const char* unit;  // of the threshold and the measure: "°C"; empty without a threshold
    // The settings hold the threshold times this (hundredths of a degree for the overheat).
    std::int32_t scale;
    std::int32_t decimals; // digits after the point that a threshold may have
    std::int32_t minimum;  // accepted thresholds, in the unit
    std::int32_t maximum;
    std::string devicePath;     // below kAlarmParentDevice: "Environment"
    const char* statusChannel;  // the boolean that cardalarmd writes
    const char* measureChannel; // compared with the threshold; a date for the replacement alarm
    // The measure channel's value divided by this is in the unit (seconds to minutes).
    double measureDivisor;
    qz::proto::BooleanType* (*enable)(qz::proto::PowerMiscSettings&);
    qz::proto::IntegerType* (*threshold)(qz::proto::PowerMiscSettings&); // nullptr: none

    bool hasThreshold() const { return threshold != nullptr; }
};

// In the order cardalarmd lists them: backup time, capacity, replacement date, overheat,
// overload.
const std::vector<AlarmInfo>& alarms();

// Throws InputError naming the known alarms.
const AlarmInfo& findAlarm(const std::string& name);

// The threshold that cardalarmd compares with, in the alarm's unit, from the stored setting
// (which cardalarmd reads as unsigned).
double thresholdOf(const AlarmInfo& alarm, std::int32_t setting);

// A threshold typed in the alarm's unit ("45", "45.5") as the setting to store (4550). Refuses
// other forms, more decimals than the alarm has and values outside its range: InputError.
std::int32_t parseThreshold(const AlarmInfo& alarm, const std::string& text);

// A number as the listings show it: at most two decimals, no trailing zeros ("45", "45.5").
std::string formatNumber(double value);

// The replacement date cardalarmd computes, on the power bank (kPowerBankPath), for the battery
// part of `status`.
extern const std::string kReplacementDateChannel;

// The source of the audit records batterytestd files when it starts a test.
inline const std::string kBatteryTestAuditSource = "kiv-schedule";

} // namespace cdsctl
