#include "cdsapi/AlarmLogCursor.h"

namespace cdsapi {

AlarmLogCursor::AlarmLogCursor(StoreAdmin& store, WakeLoop& loop, std::int64_t afterSeq)
    : mStore(store), mPosition(afterSeq) {
    loop.watch(mStore, {StoreTopic::AlarmEvents});
}

AlarmLogCursor::AlarmLogCursor(StoreAdmin& store, WakeLoop& loop) : mStore(store) {
    loop.watch(mStore, {StoreTopic::AlarmEvents});
    mPosition = mStore.newestAlarmEventSeq();
}

AlarmLogBatch AlarmLogCursor::read() {
    // The event at the position in the same read as those after it.
    const bool fromEvent = mPosition > 0;
    std::vector<AlarmEvent> events =
        mStore.alarmEvents(fromEvent ? mPosition - 1 : 0, kAlarmLogBatch + (fromEvent ? 1 : 0));
    AlarmLogBatch batch;
    if (fromEvent && !events.empty() && events.front().seq == mPosition) {
        batch.atPosition = std::move(events.front());
        events.erase(events.begin());
    } else if (events.size() > kAlarmLogBatch) {
        events.pop_back();
    }
    mCaughtUp = events.size() < kAlarmLogBatch;
    if (!events.empty()) {
        mDevicesRead = false;
    }
    batch.events = std::move(events);
    return batch;
}

std::vector<AlarmEvent> AlarmLogCursor::next() {
    std::vector<AlarmEvent> events = read().events;
    if (!events.empty()) {
        mPosition = events.back().seq;
    }
    return events;
}

std::optional<AlarmEvent> AlarmLogCursor::newest() {
    const std::int64_t newest = mStore.newestAlarmEventSeq();
    auto events = newest > 0 ? mStore.alarmEvents(newest - 1, 1) : std::vector<AlarmEvent>{};
    if (events.empty()) {
        return std::nullopt;
    }
    return std::move(events.front());
}

std::string AlarmLogCursor::devicePath(DeviceId id) {
    if (!mDevicesRead) {
        mDevices = mStore.devices();
        mDevicesRead = true;
    }
    return cdsapi::devicePath(mDevices, id);
}

} // namespace cdsapi
