#include "cardsnmpd/UpsMib.h"

#include <cstring>
#include <limits>

namespace cardsnmpd {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

const cardmodel::Alarm& alarmNamed(const char* name) {
    return *cardmodel::findAlarm(name);
}

// The measures are the alarms' own channels (cardmodel), in the MIB's units and ranges (the
// minutes from 0, not the MIB's 1: 0 is a depleted battery; the charge 0 to 100; the
// temperature any Integer32): minutes up from
// seconds (a battery with 30 s left has not "0 minutes": that is a depleted one), whole percent
// and whole degrees to the nearest. The battery temperature is served only where the power bank
// has a temperature channel of its own: the Environment's temperature is the device's, not the
// battery casing's that the MIB names.
const std::vector<ChannelObject>& objects() {
    static const std::vector<ChannelObject> kObjects = {
        {"upsEstimatedMinutesRemaining", ups::kEstimatedMinutesRemaining, cardmodel::kPowerBankPath,
         alarmNamed("backup-time").measureChannel, 60.0, Rounding::Up, 0, kInt32Max},
        {"upsEstimatedChargeRemaining", ups::kEstimatedChargeRemaining, cardmodel::kPowerBankPath,
         alarmNamed("capacity").measureChannel, 1.0, Rounding::Nearest, 0, 100},
        {"upsBatteryTemperature", ups::kBatteryTemperature, cardmodel::kPowerBankPath,
         alarmNamed("overheat").measureChannel, 1.0, Rounding::Nearest, kInt32Min, kInt32Max},
    };
    return kObjects;
}

// Why each: cardsnmpd(8). Two alarms share upsAlarmLowBattery, each in its own row.
const std::vector<AlarmRow> kAlarmRows = {
    {"backup-time", 1, 3, "upsAlarmLowBattery"},  {"capacity", 2, 3, "upsAlarmLowBattery"},
    {"replacement", 3, 1, "upsAlarmBatteryBad"},  {"overheat", 4, 5, "upsAlarmTempBad"},
    {"overload", 5, 8, "upsAlarmOutputOverload"},
};

const std::vector<TestKind> kTestKinds = {
    {"QuickTest", 4, "upsTestQuickBatteryTest"},
    {"TestUntilLow", 5, "upsTestDeepBatteryCalibration"},
    {"TestWithDuration", 3, "upsTestGeneralSystemsTest"},
};

} // namespace

Oid upsOid(std::initializer_list<std::uint32_t> below) {
    Oid oid = upsMib();
    oid.insert(oid.end(), below.begin(), below.end());
    return oid;
}

const Oid& upsMib() {
    static const Oid kUpsMib = {1, 3, 6, 1, 2, 1, 33};
    return kUpsMib;
}

const std::vector<Oid>& servedObjects() {
    static const std::vector<Oid> kServed = [] {
        std::vector<Oid> served;
        for (const auto& object : objects()) {
            served.push_back(upsOid(object.object));
        }
        for (const auto& object :
             {ups::kOutputNumLines, ups::kOutputPercentLoad, ups::kAlarmsPresent, ups::kAlarmDescr,
              ups::kAlarmTime, ups::kTestId, ups::kTestResultsSummary, ups::kTestStartTime}) {
            served.push_back(upsOid(object));
        }
        return served;
    }();
    return kServed;
}

const std::vector<ChannelObject>& channelObjects() {
    return objects();
}

const char* outputLoadChannel() {
    return alarmNamed("overload").measureChannel;
}

const std::vector<AlarmRow>& alarmRows() {
    return kAlarmRows;
}

const AlarmRow* alarmRowOf(const cardmodel::Alarm& alarm) {
    for (const auto& row : kAlarmRows) {
        if (std::strcmp(row.alarm, alarm.name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

const std::vector<TestKind>& testKinds() {
    return kTestKinds;
}

std::optional<std::string> testTypeOf(const std::string& auditText) {
    static const std::string kKey = "test-type=";
    const auto at = auditText.find(kKey);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const auto from = at + kKey.size();
    const auto to = auditText.find_first_of("; ", from);
    return auditText.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

} // namespace cardsnmpd
