#include "cardsnmpd/AlarmTraps.h"

#include "cardmodel/Alarms.h"

namespace cardsnmpd {
namespace {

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

AlarmFollower::AlarmFollower(cdsapi::StoreAdmin& store, cdsapi::WakeLoop& loop)
    : mCursor(store, loop) {}

std::vector<AlarmTrap> AlarmFollower::next() {
    std::vector<AlarmTrap> traps;
    do {
        for (const auto& event : mCursor.read().events) {
            if (auto trap = trapOf(event, mCursor.devicePath(event.deviceId))) {
                traps.push_back(std::move(*trap));
            }
            mCursor.moveTo(event.seq);
        }
    } while (!mCursor.caughtUp());
    return traps;
}

} // namespace cardsnmpd
