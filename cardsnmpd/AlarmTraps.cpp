#include "AlarmTraps.h"

#include "cardmodel/Alarms.h"

namespace cardsnmpd {
namespace {

// Events read at once; a burst larger than this is read in several rounds.
constexpr std::size_t kBatch = 100;

Oid withIndex(std::initializer_list<std::uint32_t> object, std::uint32_t index) {
    Oid oid = upsOid(object);
    oid.push_back(index);
    return oid;
}

} // namespace

std::optional<AlarmTrap> trapOf(const cdsapi::AlarmEvent& event, const std::string& devicePath) {
    if (event.kind != cdsapi::AlarmEvent::Raised && event.kind != cdsapi::AlarmEvent::Cleared) {
        return std::nullopt;
    }
    const std::string parent = std::to_string(cardmodel::kAlarmParentDeviceId) + "/";
    if (devicePath.compare(0, parent.size(), parent) != 0) {
        return std::nullopt;
    }
    const cardmodel::Alarm* alarm =
        cardmodel::alarmOfStatus(devicePath.substr(parent.size()), event.channel);
    const AlarmRow* row = alarm == nullptr ? nullptr : alarmRowOf(*alarm);
    if (row == nullptr) {
        return std::nullopt;
    }
    AlarmTrap trap;
    trap.seq = event.seq;
    trap.alarm = alarm->name;
    trap.added = event.kind == cdsapi::AlarmEvent::Raised;
    trap.trapOid = upsOid(trap.added ? ups::kTrapAlarmEntryAdded : ups::kTrapAlarmEntryRemoved);
    trap.idOid = withIndex(ups::kAlarmId, row->alarmId);
    trap.alarmId = row->alarmId;
    trap.descrOid = withIndex(ups::kAlarmDescr, row->alarmId);
    trap.wellKnown = withIndex(ups::kWellKnownAlarms, row->wellKnown);
    return trap;
}

AlarmFollower::AlarmFollower(cdsapi::StoreAdmin& store) : mStore(store) {
    const auto all = mStore.alarmEvents();
    mPosition = all.empty() ? 0 : all.back().seq;
}

std::vector<AlarmTrap> AlarmFollower::next() {
    std::vector<AlarmTrap> traps;
    bool devicesRead = false;
    for (;;) {
        const auto events = mStore.alarmEvents(mPosition, kBatch);
        for (const auto& event : events) {
            std::string path = cdsapi::devicePath(mDevices, event.deviceId);
            // A device made since the last read: read the tree again, once per round.
            if (!devicesRead && path.find('/') == std::string::npos) {
                mDevices = mStore.devices();
                devicesRead = true;
                path = cdsapi::devicePath(mDevices, event.deviceId);
            }
            if (auto trap = trapOf(event, path)) {
                traps.push_back(std::move(*trap));
            }
            mPosition = event.seq;
        }
        if (events.size() < kBatch) {
            return traps;
        }
    }
}

} // namespace cardsnmpd
