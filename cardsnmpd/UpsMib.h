#pragma once

#include "cardmodel/Alarms.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The objects of the UPS MIB (RFC 1628, mib-2 33) that cardsnmpd serves, and where in the store
// each comes from: the whole mapping as data, so that it reads as the table of cardsnmpd(8).
namespace cardsnmpd {

using Oid = std::vector<std::uint32_t>;

// Object identifiers below upsMIB; `upsOid({1, 2, 4})` is upsEstimatedChargeRemaining.
Oid upsOid(std::initializer_list<std::uint32_t> below);

// upsMIB itself: 1.3.6.1.2.1.33, the subtree that cardsnmpd registers.
const Oid& upsMib();

// The objects below upsMIB that cardsnmpd knows, each without its instance: a request for one of
// them that names no instance it holds answers noSuchInstance, anything else noSuchObject.
namespace ups {
inline const std::initializer_list<std::uint32_t> kEstimatedMinutesRemaining = {1, 2, 3};
inline const std::initializer_list<std::uint32_t> kEstimatedChargeRemaining = {1, 2, 4};
inline const std::initializer_list<std::uint32_t> kBatteryTemperature = {1, 2, 7};
inline const std::initializer_list<std::uint32_t> kOutputNumLines = {1, 4, 3};
inline const std::initializer_list<std::uint32_t> kOutputPercentLoad = {1, 4, 4, 1, 5};
inline const std::initializer_list<std::uint32_t> kAlarmsPresent = {1, 6, 1};
inline const std::initializer_list<std::uint32_t> kAlarmId = {1, 6, 2, 1, 1};
inline const std::initializer_list<std::uint32_t> kAlarmDescr = {1, 6, 2, 1, 2};
inline const std::initializer_list<std::uint32_t> kAlarmTime = {1, 6, 2, 1, 3};
inline const std::initializer_list<std::uint32_t> kWellKnownAlarms = {1, 6, 3};
inline const std::initializer_list<std::uint32_t> kTestId = {1, 7, 1};
inline const std::initializer_list<std::uint32_t> kTestResultsSummary = {1, 7, 3};
inline const std::initializer_list<std::uint32_t> kTestStartTime = {1, 7, 5};
inline const std::initializer_list<std::uint32_t> kWellKnownTests = {1, 7, 7};
inline const std::initializer_list<std::uint32_t> kTrapAlarmEntryAdded = {2, 3};
inline const std::initializer_list<std::uint32_t> kTrapAlarmEntryRemoved = {2, 4};
} // namespace ups

// The objects served from the store's objects as they are.
const std::vector<Oid>& servedObjects();

// How a channel's number becomes the object's integer.
enum class Rounding { Nearest, Up };

// A scalar object read from one channel of one device below cardmodel::kAlarmParentDeviceId.
struct ChannelObject {
    const char* name; // the MIB's name, for the manual page and messages
    std::initializer_list<std::uint32_t> object;
    const char* devicePath; // "BackupSystem/BackupSystem.PowerBank"
    const char* channel;
    double divisor; // the channel's unit divided by this is the object's unit
    Rounding rounding;
    // The object's range in the MIB: a number outside is not served.
    std::int64_t minimum;
    std::int64_t maximum;
};

// upsEstimatedMinutesRemaining, upsEstimatedChargeRemaining, upsBatteryTemperature.
const std::vector<ChannelObject>& channelObjects();

// The output lines: devices "Outputs/Outputs.N"; upsOutputPercentLoad.N is the load channel of
// line N.
inline constexpr const char* kOutputsPath = "Outputs";
inline constexpr const char* kOutputLinePrefix = "Outputs.";

// The card's load channel of an output line (the overload alarm's measure).
const char* outputLoadChannel();
// upsOutputPercentLoad's range: INTEGER (0..200).
inline constexpr std::int64_t kOutputPercentLoadMaximum = 200;

// One of the card's alarms in upsAlarmTable: the row's upsAlarmId (constant for the alarm) and
// the well-known alarm (the last sub-identifier below upsWellKnownAlarms) its upsAlarmDescr names.
struct AlarmRow {
    const char* alarm; // cardmodel's name: "overheat"
    std::uint32_t alarmId;
    std::uint32_t wellKnown;
    const char* wellKnownName; // "upsAlarmTempBad"
};

// The five alarms, in cardmodel's order.
const std::vector<AlarmRow>& alarmRows();
const AlarmRow* alarmRowOf(const cardmodel::Alarm& alarm);

// A battery test as batterytestd's audit record names its type ("QuickTest"), and the test of
// upsWellKnownTests (the last sub-identifier) that upsTestId gives for it.
struct TestKind {
    const char* testType;
    std::uint32_t wellKnown;
    const char* wellKnownName;
};
const std::vector<TestKind>& testKinds();
// upsTestNoTestsInitiated: no battery test in the audit trail.
inline constexpr std::uint32_t kNoTestsInitiated = 1;
// upsTestResultsSummary's noTestsInitiated(6).
inline constexpr std::int64_t kResultsNoTestsInitiated = 6;

// The test type of a batterytestd audit text ("Start Battery Test: test-type=QuickTest; ...");
// nullopt for a text that names none.
std::optional<std::string> testTypeOf(const std::string& auditText);

} // namespace cardsnmpd
