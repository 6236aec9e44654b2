#include "cdsctl/store/StatusGather.h"

#include "cardforms/AlarmCatalog.h"
#include "cardforms/ChannelRef.h"
#include "cardforms/DeviceTree.h"
#include "cardforms/SettingsJson.h"
#include "cardforms/SettingsLimits.h"
#include "cdsctl/Errors.h"

#include <sys/stat.h>
#include <sys/timex.h>

#include <cerrno>
#include <map>
#include <system_error>

namespace cdsctl {
namespace {

// The channels of the alarm devices by "device path:channel name".
class ChannelValues {
public:
    explicit ChannelValues(cdsapi::StoreAdmin& store) : mTree(store.devices()) {
        for (auto& channel : store.channels()) {
            mValues[{channel.deviceId, channel.name}] = {channel.value,
                                                         std::move(channel.valueFault)};
        }
    }
    std::optional<qz::CValue> find(const std::string& devicePath, const std::string& name) const {
        const Value* found = lookUp(devicePath, name);
        if (found == nullptr || found->value.empty()) {
            return std::nullopt;
        }
        return found->value;
    }
    // Why the channel's value cannot be read; empty when it can, or when there is none.
    std::string fault(const std::string& devicePath, const std::string& name) const {
        const Value* found = lookUp(devicePath, name);
        return found == nullptr ? std::string() : found->fault;
    }

private:
    struct Value {
        qz::CValue value;
        std::string fault;
    };
    const Value* lookUp(const std::string& devicePath, const std::string& name) const {
        cdsapi::DeviceId id = cdsapi::kInvalidId;
        try {
            id = mTree.resolve(
                parseDeviceRef(std::to_string(cardmodel::kAlarmParentDeviceId) + "/" + devicePath));
        } catch (const InputError&) {
            return nullptr;
        }
        const auto it = mValues.find({id, name});
        return it == mValues.end() ? nullptr : &it->second;
    }

    DeviceTree mTree;
    std::map<std::pair<cdsapi::DeviceId, std::string>, Value> mValues;
};

std::optional<double> numberOf(const std::optional<qz::CValue>& value) {
    return value ? cardmodel::numberOf(*value) : std::nullopt;
}

std::vector<AlarmState> alarmStates(const qz::proto::PowerMiscSettings& settings,
                                    const ChannelValues& channels) {
    std::vector<AlarmState> states;
    for (const cardmodel::Alarm& alarm : cardmodel::alarms()) {
        qz::proto::PowerMiscSettings copy = settings;
        AlarmState state;
        state.alarm = &alarm;
        state.enabled = alarm.enable(copy)->value();
        state.setting = alarm.hasThreshold() ? alarm.threshold(copy)->value() : 0;
        if (const auto measure = channels.find(alarm.devicePath, alarm.measureChannel)) {
            state.measure = cardmodel::measureOf(alarm, *measure);
            state.measureFault = cardmodel::measureFault(alarm, *measure).value_or("");
        } else {
            state.measureFault = channels.fault(alarm.devicePath, alarm.measureChannel);
        }
        const auto status = channels.find(alarm.devicePath, alarm.statusChannel);
        if (status && status->kind() == qz::CValue::Boolean) {
            state.active = status->as_bool();
        }
        states.push_back(state);
    }
    return states;
}

BatteryState batteryState(const qz::proto::PowerMiscSettings& settings,
                          const ChannelValues& channels) {
    BatteryState battery;
    battery.enabled = settings.battery_lcm().enable().value();
    battery.installed = settings.battery_lcm().installation_date().value();
    battery.lifetimeMonths = settings.battery_lcm().lifetime_months().value();
    if (const auto date = numberOf(
            channels.find(cardmodel::kPowerBankPath, cardmodel::kReplacementDateChannel))) {
        battery.replacement = static_cast<std::int64_t>(*date);
    }
    return battery;
}

} // namespace

qz::proto::toolkitStruct readRecord(cdsapi::StoreAdmin& store, const std::string& key) {
    const auto bytes = store.settingsBytes(key);
    if (!bytes) {
        return {};
    }
    try {
        return settingsFromBytes(*bytes);
    } catch (const InputError& error) {
        throw InputError("settings record " + key + ": " + error.what());
    }
}

std::vector<AlarmState> gatherAlarms(cdsapi::StoreAdmin& store) {
    return alarmStates(readRecord(store, cardmodel::kPowerMiscKey).power_misc(),
                       ChannelValues(store));
}

BatteryState gatherBattery(cdsapi::StoreAdmin& store) {
    return batteryState(readRecord(store, cardmodel::kPowerMiscKey).power_misc(),
                        ChannelValues(store));
}

Liveness gatherKept(std::int64_t now) {
    return orx::common::service::readLiveness(kAlarmKeeper, now);
}

ClockState gatherClock() {
    struct timex state {}; // modes 0: a read, which needs no privilege
    if (adjtimex(&state) < 0) {
        return {ClockState::Unknown, std::nullopt,
                "adjtimex: " + std::error_code(errno, std::generic_category()).message()};
    }
    // As timedatectl reads it: synchronised while the kernel's maximum error is under 16 s,
    // which it lets grow from the last adjustment by a time service (STA_UNSYNC may be set on
    // purpose, to keep the kernel from writing the hardware clock).
    if (state.maxerror >= kUnsynchronisedMaxError) {
        return {ClockState::Unsynchronised, std::nullopt, ""};
    }
    ClockState clock{ClockState::Synchronised, std::nullopt, ""};
    struct stat file {};
    if (::stat(kTimeSyncedFile, &file) == 0) {
        clock.since = file.st_mtime;
    }
    return clock;
}

StatusState gatherStatus(cdsapi::StoreAdmin& store, std::int64_t now, std::size_t starts) {
    StatusState state;
    state.now = now;
    // Read before the states: a sign of life seen fresh vouches for what is read after it.
    state.kept = gatherKept(now);
    state.clock = gatherClock();
    const ChannelValues channels(store);
    const auto misc = readRecord(store, cardmodel::kPowerMiscKey).power_misc();
    state.alarms = alarmStates(misc, channels);

    state.battery = batteryState(misc, channels);

    state.schedules = schedulesOf(readRecord(store, kScheduleServiceKey));

    // Only the newest starts: the trail grows for the card's whole life.
    if (starts > 0) {
        state.tests = store.newestAudit(cardmodel::kBatteryTestAuditSource, starts);
    }
    return state;
}

} // namespace cdsctl
