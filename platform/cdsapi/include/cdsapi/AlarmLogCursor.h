#pragma once

#include "cdsapi/StoreAdmin.h"
#include "cdsapi/WakeLoop.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cdsapi {

// How many alarm events a follower reads at once: a long backlog (a restart after a long stop,
// a burst) is read in pieces.
constexpr std::size_t kAlarmLogBatch = 100;

// What one read of the alarm log gives.
struct AlarmLogBatch {
    // The event at the cursor's position, when the log still holds it (never at position 0): a
    // follower that kept what it was tells its log from one emptied, put back or replaced.
    std::optional<AlarmEvent> atPosition;
    // The events after the position, oldest first, at most kAlarmLogBatch.
    std::vector<AlarmEvent> events;
};

// A follower's place in the store's alarm log. It watches before it reads: the loop follows the
// log from the cursor's construction, so an event committed before its first read is read, and
// one committed after it wakes the loop.
class AlarmLogCursor {
public:
    // After the event numbered `afterSeq` (0: the log's start).
    AlarmLogCursor(StoreAdmin& store, WakeLoop& loop, std::int64_t afterSeq);
    // After the newest event, in one look (not a read of the log): what comes from now on.
    AlarmLogCursor(StoreAdmin& store, WakeLoop& loop);

    std::int64_t position() const { return mPosition; }
    void moveTo(std::int64_t afterSeq) { mPosition = afterSeq; }

    // The next batch after the position, which stays where it is. Throws CdsError.
    AlarmLogBatch read();
    // The next batch's events, the position moved past them. Throws CdsError.
    std::vector<AlarmEvent> next();
    // Whether the last read reached the log's end (it gave less than a batch): the next read
    // finds only what a later commit brings. False before the first read.
    bool caughtUp() const { return mCaughtUp; }

    // The newest event, in one look; none in an empty log. Throws CdsError.
    std::optional<AlarmEvent> newest();

    // The reference of an event's device ("20/Environment"); the device tree is read again once
    // after each read that gave events, as an event may be on a device made since the last.
    std::string devicePath(DeviceId id);

private:
    StoreAdmin& mStore;
    std::int64_t mPosition = 0;
    bool mCaughtUp = false;
    bool mDevicesRead = false;
    std::vector<DeviceInfo> mDevices;
};

} // namespace cdsapi
