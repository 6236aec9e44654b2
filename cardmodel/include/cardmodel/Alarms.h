#pragma once

#include "qz/CValue.h"
#include "qz/proto/messages.pb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The card's model: what every program that shows, edits, forwards or exports the card's alarms
// says of them, from one table. cardalarmd keeps its own constants; a compile-time check in this
// library's tests holds the two equal.
namespace cardmodel {

// The key of the settings record that holds every alarm's enable flag and threshold.
inline constexpr const char* kPowerMiscKey = "KIV_POWER_MISC";

// The device that carries the alarms; each alarm's device is a path of names below it.
inline constexpr std::uint64_t kAlarmParentDeviceId = 20;

// The battery's device (power bank), below kAlarmParentDeviceId.
inline constexpr const char* kPowerBankPath = "BackupSystem/BackupSystem.PowerBank";

// The replacement date that cardalarmd computes, on the power bank.
inline constexpr const char* kReplacementDateChannel =
    "PowerDistribution.Status.LcmReplacementDate";

// The source of the audit records that batterytestd files when it starts a test.
inline constexpr const char* kBatteryTestAuditSource = "kiv-schedule";

// The program that keeps the alarm states; its sign of life says whether they are kept.
inline constexpr const char* kAlarmKeeper = "cardalarmd";

// One of the card's alarms: where its settings, measure and status live, and the unit its
// threshold is typed and shown in. The five alarms differ only in these constants (alarms()).
struct Alarm {
    const char* name;  // the operator's name, on command lines and in notifications: "overheat"
    const char* title; // in listings: "overheat"
    const char* unit;  // of the threshold and the measure: "°C"; empty without a threshold
    // The settings hold the threshold times this (hundredths of a degree for the overheat).
    std::int32_t scale;
    std::int32_t decimals; // digits after the point that a threshold may have
    std::int32_t minimum;  // accepted thresholds, in the unit
    std::int32_t maximum;
    const char* devicePath;     // below kAlarmParentDeviceId: "Outputs/Outputs.1"
    const char* statusChannel;  // the boolean that cardalarmd writes
    const char* measureChannel; // compared with the threshold; a date for the replacement alarm
    // The measure channel's value divided by this is in the unit (seconds to minutes).
    double measureDivisor;
    // The measures the channel can hold, in its own units: a value outside (or NaN, or infinite)
    // is no measure (measureFault).
    double measureMinimum;
    double measureMaximum;
    qz::proto::BooleanType* (*enable)(qz::proto::PowerMiscSettings&);
    qz::proto::IntegerType* (*threshold)(qz::proto::PowerMiscSettings&); // nullptr: none

    bool hasThreshold() const { return threshold != nullptr; }
};

// In the order cardalarmd lists them: backup time, capacity, replacement date, overheat,
// overload.
const std::vector<Alarm>& alarms();

// The alarm of that operator's name; nullptr for none.
const Alarm* findAlarm(const std::string& name);

// The alarm whose status channel this is, on its device (a path below kAlarmParentDeviceId);
// nullptr for any other channel.
const Alarm* alarmOfStatus(const std::string& devicePath, const std::string& channel);

// "backup-time, capacity, replacement, overheat, overload".
std::string alarmNames();

// The threshold that cardalarmd compares with, in the alarm's unit, from the stored setting
// (which cardalarmd reads as unsigned).
double thresholdOf(const Alarm& alarm, std::int32_t setting);

// A channel's value as a number: int32, uint32 and float channels; nullopt for any other kind.
std::optional<double> numberOf(const qz::CValue& value);

// Why the measure channel's `value` is no measure of the alarm: not a number ("a bool value, not a
// number"), or outside the channel's range ("150, out of its range 0 to 100"); nullopt when it is
// one. An empty value is no fault here: a measure not written yet.
std::optional<std::string> measureFault(const Alarm& alarm, const qz::CValue& value);

// The alarm whose measure channel has this name (on any device: an output line's load is the
// overload alarm's measure whatever its line); nullptr for any other channel.
const Alarm* alarmOfMeasure(const std::string& channel);

// The alarm's measure in its unit from its measure channel's value; nullopt when that is no
// number or not in the channel's range (measureFault).
std::optional<double> measureOf(const Alarm& alarm, const qz::CValue& value);

// A number as people read it: at most two decimals, no trailing zeros ("45", "45.5").
std::string formatNumber(double value);

} // namespace cardmodel
