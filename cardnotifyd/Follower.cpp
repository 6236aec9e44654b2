#include "cardnotifyd/Follower.h"

#include "cardnotifyd/CommandRunner.h"
#include "cardnotifyd/Readings.h"

#include <ctime>
#include <ostream>
#include <system_error>

namespace cardnotifyd {
namespace {

std::string describe(const Notification& notification) {
    const std::string text = "(" + textOf(notification) + ")";
    return notification.alarm == nullptr ? "the event " + text
                                         : "event " + std::to_string(notification.seq) + " " + text;
}

// The measure and threshold read now, where the log has none of its own.
void addReadings(Notification& notification, const Readings& readings) {
    if (!notification.measure) {
        notification.measure = readings.measure(*notification.alarm);
    }
    if (!notification.threshold) {
        notification.threshold = readings.threshold(*notification.alarm);
    }
}

} // namespace

Follower::Follower(cdsapi::StoreAdmin& store, cdsapi::WakeLoop& loop, Config config,
                   PositionFile position, Record record, std::ostream& out, std::ostream& err)
    : mStore(store), mLoop(loop), mConfig(std::move(config)), mFile(std::move(position)),
      mRecord(std::move(record)), mOut(out), mErr(err), mCommandFaults(mConfig.commands.size()) {}

Position Follower::positionOf(const cdsapi::AlarmEvent& event) const {
    return {event.seq, markOf(event), mGeneration};
}

Position Follower::newestPosition() {
    const auto newest = mCursor->newest();
    return newest ? positionOf(*newest) : Position{0, std::nullopt, mGeneration};
}

Position Follower::startPosition() {
    const PositionRead read = mFile.read();
    // Watch first, then read: an event committed from here on wakes the first wait.
    mCursor.emplace(mStore, mLoop, read.outcome == PositionRead::Found ? read.position.seq : 0);
    mGeneration = mStore.generation();
    if (read.outcome == PositionRead::Found) {
        mKept = read.position;
        mOut << "delivering the alarm events after number " << read.position.seq << std::endl;
        return read.position;
    }
    // No history is replayed: the newest event is taken as delivered.
    const Position position = newestPosition();
    if (read.outcome == PositionRead::Damaged) {
        mErr << mFile.path() << " is " << read.problem << ": replaced, as on a first start"
             << std::endl;
    } else {
        mOut << "first start: the alarm log's history is not replayed" << std::endl;
    }
    mOut << "delivering the alarm events after number " << position.seq << std::endl;
    return position;
}

void Follower::run() {
    mPosition = startPosition();
    keepPosition();
    while (!mLoop.stopAsked()) {
        if (lookAtFreshness() == Delivery::Stopped) {
            break;
        }
        const auto events = nextEvents();
        if (events.empty()) {
            mLoop.wait(mNextLook);
            continue;
        }
        std::optional<Readings> readings;
        for (const auto& event : events) {
            const std::string path = mCursor->devicePath(event.deviceId);
            if (auto notification = notificationOf(event, path)) {
                if (event.time >= std::time(nullptr) - kReadingsWithinSeconds) {
                    if (!readings) {
                        readings = Readings::read(mStore, [this](cdsapi::DeviceId id) {
                            return mCursor->devicePath(id);
                        });
                    }
                    addReadings(*notification, *readings);
                }
                if (deliver(*notification) == Delivery::Stopped) {
                    break;
                }
                mPosition = positionOf(event);
                keepPosition();
            } else {
                mPosition = positionOf(event);
            }
            if (mLoop.stopAsked()) {
                break;
            }
        }
        keepPosition(); // past the events that were not for us
    }
}

std::vector<cdsapi::AlarmEvent> Follower::nextEvents() {
    // The log is read again only when it may hold something new: a commit to it woke the loop,
    // it was not read yet (the position checked against it at the start), or the last read
    // ended at a batch's end (a backlog). A store replaced under its path (moved in, a folder
    // replaced or mounted over) wakes the watch too. A wake-up for the sign of life alone reads
    // nothing of the store.
    if (!mLoop.takeChange() && mCursor->caughtUp()) {
        return {};
    }
    const std::int64_t seq = mPosition.seq;
    mCursor->moveTo(seq);
    // The delivered event and those after it, in one read, between two reads of the generation
    // that agree: the events are the store's whose generation is kept with them.
    cdsapi::AlarmLogBatch batch;
    do {
        mGeneration = mStore.generation();
        batch = mCursor->read();
    } while (mStore.generation() != mGeneration);
    const bool sameStore = mPosition.generation.empty() || mPosition.generation == mGeneration;
    if (seq == 0) {
        if (!sameStore) {
            mPosition = decide("the store's generation changed");
            return eventsAfterDecision();
        }
    } else if (batch.atPosition) {
        if (mPosition.mark && markOf(*batch.atPosition) != *mPosition.mark) {
            mPosition = decide("the log holds another event as number " + std::to_string(seq));
            return eventsAfterDecision();
        }
        mPosition = positionOf(*batch.atPosition); // a new generation, or a mark not known yet
    } else if (batch.events.empty() || !sameStore) {
        mPosition =
            decide(batch.events.empty() ? "the log ends before number " + std::to_string(seq)
                                        : "the store's generation changed and the log does "
                                          "not hold number " +
                                              std::to_string(seq));
        return eventsAfterDecision();
    } else if (batch.events.front().seq > seq + 1) {
        mErr << "alarm events " << seq + 1 << " to " << batch.events.front().seq - 1
             << " left the log before they were delivered" << std::endl;
    }
    keepPosition(); // a generation or mark that changed
    return std::move(batch.events);
}

std::vector<cdsapi::AlarmEvent> Follower::eventsAfterDecision() {
    mCursor->moveTo(mPosition.seq);
    return mCursor->read().events;
}

Position Follower::decide(const std::string& why) {
    const std::int64_t seq = mPosition.seq;
    Position decided;
    if (!mPosition.generation.empty() && mPosition.generation != mGeneration) {
        decided = newestPosition();
        mErr << "the alarm log is another store's (" << why << "): its events up to number "
             << decided.seq << " are not sent; delivering those after it" << std::endl;
    } else {
        decided = Position{0, std::nullopt, mGeneration};
        if (mPosition.mark) {
            // Walked from the start: a log put back is rare, and at most kAlarmEventsKept long.
            mCursor->moveTo(0);
            for (;;) {
                const auto events = mCursor->next();
                for (const auto& event : events) {
                    if (event.seq >= seq || event.time >= mPosition.mark->time) {
                        break;
                    }
                    decided = positionOf(event);
                }
                if (events.empty() || decided.seq != events.back().seq) {
                    break;
                }
            }
        }
        mErr << "the alarm log no longer holds the event delivered as number " << seq << " (" << why
             << "; emptied or put back?): ";
        if (decided.seq == 0) {
            mErr << "starting over from its start" << std::endl;
        } else {
            mErr << "its events up to number " << decided.seq
                 << ", older than that one, are taken as delivered; delivering those after it"
                 << std::endl;
        }
    }
    mPosition = decided;
    keepPosition();
    return decided;
}

Follower::Delivery Follower::lookAtFreshness() {
    if (cdsapi::WakeLoop::Clock::now() < mNextLook) {
        return Delivery::Done;
    }
    using orx::common::service::Liveness;
    const std::int64_t now = std::time(nullptr);
    const Liveness kept = orx::common::service::readLiveness(cardmodel::kAlarmKeeper, now);
    mNextLook = cdsapi::WakeLoop::Clock::now() + FreshnessWatch::nextLook(kept, now);
    if (kept.state == Liveness::Unknown) {
        if (mKeeperUnknown.failed()) {
            mOut << "cannot tell whether " << cardmodel::kAlarmKeeper << " keeps the alarm states ("
                 << kept.reason << "): stale and fresh are not told meanwhile" << std::endl;
        }
    } else if (mKeeperUnknown.succeeded() != 0) {
        mOut << cardmodel::kAlarmKeeper << "'s sign of life found: stale and fresh are told"
             << std::endl;
    }
    if (const auto state = mFreshness.update(kept)) {
        return deliver(freshnessNotification(*state, kept, now));
    }
    return Delivery::Done;
}

Follower::Delivery Follower::deliver(const Notification& notification) {
    const auto environment = environmentOf(notification);
    for (std::size_t index = 0; index < mConfig.commands.size(); ++index) {
        if (runUntilDone(index, notification, environment) == Delivery::Stopped) {
            return Delivery::Stopped;
        }
    }
    if (mRecord) {
        mRecord(notification);
    }
    return Delivery::Done;
}

Follower::Delivery Follower::runUntilDone(std::size_t index, const Notification& notification,
                                          const std::vector<std::string>& environment) {
    const Command& command = mConfig.commands[index];
    orx::common::FaultHistory& fault = mCommandFaults[index];
    RunOutcome outcome;
    for (int attempt = 0; attempt <= mConfig.retries; ++attempt) {
        if (attempt > 0) {
            const auto until =
                cdsapi::WakeLoop::Clock::now() + retryDelay(mConfig.retryDelay, attempt - 1);
            while (!mLoop.stopAsked() && cdsapi::WakeLoop::Clock::now() < until) {
                mLoop.wait(until);
            }
            if (mLoop.stopAsked()) {
                return Delivery::Stopped;
            }
        }
        outcome = runCommand(command, environment, mConfig.timeout, mLoop);
        if (outcome.succeeded()) {
            if (const auto failures = fault.succeeded()) {
                mOut << command.text() << " works again, after " << failures << " failed runs"
                     << std::endl;
            }
            return Delivery::Done;
        }
        if (fault.failed()) {
            mErr << command.text() << " failed on " << describe(notification) << ": "
                 << outcome.text(mConfig.timeout) << "; further failures are counted, not told"
                 << std::endl;
        }
        if (mLoop.stopAsked()) {
            return Delivery::Stopped;
        }
    }
    mErr << command.text() << ": gave up " << describe(notification) << " after "
         << mConfig.retries + 1 << " runs, the last: " << outcome.text(mConfig.timeout)
         << std::endl;
    return Delivery::Done;
}

void Follower::keepPosition() {
    if (mKept && mPosition == *mKept) {
        return;
    }
    try {
        mFile.write(mPosition);
        mKept = mPosition;
        if (const auto failures = mWriteFault.succeeded()) {
            mOut << mFile.path() << " written again, after " << failures << " failed writes"
                 << std::endl;
        }
    } catch (const std::system_error& error) {
        // Kept in memory meanwhile; a restart before the next good write delivers again.
        if (mWriteFault.failed()) {
            mErr << error.what() << "; the position is kept in memory, tried again at each event"
                 << std::endl;
        }
    }
}

} // namespace cardnotifyd
