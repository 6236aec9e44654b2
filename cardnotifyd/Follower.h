#pragma once

#include "Config.h"
#include "Freshness.h"
#include "Notification.h"
#include "PositionFile.h"
#include "Wakeups.h"
#include "orx/common/FaultHistory.h"

#include <cdsapi/StoreAdmin.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

namespace cardnotifyd {

// Follows the store's alarm log from the position in the state file and delivers each raise and
// clear of the card's alarms, in log order, to every configured command, one run at a time; and
// between the log's events, the alarm states turning stale or fresh (FreshnessWatch).
//
// Delivery rule: for each event the commands run in the configuration's order; a failed run
// (non-zero exit, killed, timed out, not started) is retried after config.retryDelay, doubled
// each time up to kMaxRetryDelay, config.retries times, then the event is given up for that
// command (told) and the next command goes on. The event is done when every command has run it
// or given up on it: it then goes to `record` (the journal) and its number to the state file.
// A crash or stop before that runs the event again for every command: at least once, in order.
class Follower {
public:
    using Record = std::function<void(const Notification&)>;

    // `wakeups` must watch `store` already.
    Follower(cdsapi::StoreAdmin& store, Wakeups& wakeups, Config config, PositionFile position,
             Record record, std::ostream& out, std::ostream& err);

    // Delivers events until a stop is asked (after the running command has ended). Throws
    // std::system_error when the state file cannot be read at the start.
    void run();

private:
    enum class Delivery { Done, Stopped };

    std::int64_t startPosition();
    // The events after the position, or a start over when the log was emptied.
    std::vector<cdsapi::AlarmEvent> nextEvents();
    // Reads cardalarmd's sign of life when it is time to, and delivers a change of freshness.
    Delivery lookAtFreshness();
    Delivery deliver(const Notification& notification);
    Delivery runUntilDone(std::size_t index, const Notification& notification,
                          const std::vector<std::string>& environment);
    void keepPosition();
    std::string pathOf(cdsapi::DeviceId id, bool readAgain);

    cdsapi::StoreAdmin& mStore;
    Wakeups& mWakeups;
    Config mConfig;
    PositionFile mFile;
    Record mRecord;
    std::ostream& mOut;
    std::ostream& mErr;
    std::int64_t mPosition = 0;
    std::int64_t mKept = -1; // the position in the file: -1 for none written yet
    std::vector<orx::common::FaultHistory> mCommandFaults; // one per command
    orx::common::FaultHistory mWriteFault;
    std::vector<cdsapi::DeviceInfo> mDevices;
    FreshnessWatch mFreshness;
    Wakeups::Clock::time_point mNextLook{};
    orx::common::FaultHistory mKeeperUnknown; // told when the sign of life cannot be read
};

} // namespace cardnotifyd
