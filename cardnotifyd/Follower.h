#pragma once

#include "cardnotifyd/Config.h"
#include "cardnotifyd/Freshness.h"
#include "cardnotifyd/Notification.h"
#include "cardnotifyd/PositionFile.h"
#include "orx/common/FaultHistory.h"

#include <cdsapi/AlarmLogCursor.h>
#include <cdsapi/StoreAdmin.h>
#include <cdsapi/WakeLoop.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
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
//
// The position is the number of the last event done with what that event was (EventMark) and the
// store's generation. Before each read of the log the event at the position is looked at: the
// same event there is the same log, whatever else happened to the store (a restore that kept
// the log). Otherwise the log was emptied, put back, or is another store's (moved into place):
// decide() says where delivery goes on.
class Follower {
public:
    using Record = std::function<void(const Notification&)>;

    // `loop` (made before `store`, taking SIGCHLD) follows the alarm log from run() on.
    Follower(cdsapi::StoreAdmin& store, cdsapi::WakeLoop& loop, Config config,
             PositionFile position, Record record, std::ostream& out, std::ostream& err);

    // Delivers events until a stop is asked (after the running command has ended). Throws
    // std::system_error when the state file cannot be read at the start.
    void run();

private:
    enum class Delivery { Done, Stopped };

    Position startPosition();
    // The events after the position, once the log is known to be the position's (see decide());
    // none without a read while nothing new can be there.
    std::vector<cdsapi::AlarmEvent> nextEvents();
    // The position in a log that no longer holds the delivered event as it was, told in one line:
    // another store's log (another generation) is taken as delivered up to its newest event;
    // the same store's log, emptied or put back to an older copy, up to its last event before
    // the delivered one in number and older than it in time (a second's events: not taken, so
    // that a log emptied within the second loses none), or none: from its start.
    Position decide(const std::string& why);
    // The events after the position, once decide() has placed it.
    std::vector<cdsapi::AlarmEvent> eventsAfterDecision();
    // The newest event of the log as a position (0 for an empty log).
    Position newestPosition();
    Position positionOf(const cdsapi::AlarmEvent& event) const;
    // Reads cardalarmd's sign of life when it is time to, and delivers a change of freshness.
    Delivery lookAtFreshness();
    Delivery deliver(const Notification& notification);
    Delivery runUntilDone(std::size_t index, const Notification& notification,
                          const std::vector<std::string>& environment);
    void keepPosition();

    cdsapi::StoreAdmin& mStore;
    cdsapi::WakeLoop& mLoop;
    std::optional<cdsapi::AlarmLogCursor> mCursor; // from the start of run()
    Config mConfig;
    PositionFile mFile;
    Record mRecord;
    std::ostream& mOut;
    std::ostream& mErr;
    Position mPosition;
    std::optional<Position> mKept; // the position in the file: none written yet
    std::string mGeneration;       // the store's, read with the log
    std::vector<orx::common::FaultHistory> mCommandFaults; // one per command
    orx::common::FaultHistory mWriteFault;
    FreshnessWatch mFreshness;
    cdsapi::WakeLoop::Clock::time_point mNextLook{};
    orx::common::FaultHistory mKeeperUnknown; // told when the sign of life cannot be read
};

} // namespace cardnotifyd
