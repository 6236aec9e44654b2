#include "service/ScheduleServiceBatteryTest.h"

#include "schedule/DueCheck.h"

#include <iostream>
#include <stdexcept>

namespace orx::kivscheduleservice {
namespace {

// A recurring schedule's next occurrence; a one-time or unknown recurrence stays where it is.
void moveOnOnePeriod(ScheduleBatteryTest& entry) {
    switch (entry.mRecurrence) {
    case ScheduleBatteryTest::EveryWeek:
        entry.shiftOneWeek();
        break;
    case ScheduleBatteryTest::EveryMonth:
        entry.shiftOneMonth();
        break;
    default:
        break;
    }
}

} // namespace

ScheduleServiceBatteryTest::ScheduleServiceBatteryTest(
    std::unique_ptr<ScheduledBatteryTestCdsDb> db, Clock clock)
    : mDb(std::move(db)), mClock(clock ? std::move(clock) : [] { return std::time(nullptr); }) {
    if (mDb) {
        mDb->initialize();
    }
}

void ScheduleServiceBatteryTest::exec() {
    if (!mDb) {
        return;
    }
    const std::size_t count = mDb->size();
    for (std::size_t i = 0; i != count; ++i) {
        bool started = false;
        try {
            // The entry stays locked until it is handled: a reload that comes meanwhile waits
            // instead of destroying the entry under our hands. A modified entry survives later
            // reloads that leave its schedule as it was.
            const auto locked = mDb->lockEntry(i);
            started = handleEntry(locked.entry(), mClock());
        } catch (const std::out_of_range& e) {
            std::cout << "ScheduledShutdownCdsDb::getEntry fail, reason: " << e.what() << std::endl;
        }
        // A started test is on disk before the next test starts: a crash never starts it twice.
        if (started) {
            writeBack();
        }
    }
    // Moves that started no test share one commit.
    writeBack();
}

bool ScheduleServiceBatteryTest::handleEntry(ScheduleBatteryTest& entry, std::time_t now) {
    bool started = false;
    if (entry.isEnabled()) {
        if (isDue(entry.mStartTime, now)) {
            std::cout << "start test..." << std::endl;
            mDb->startBatteryTest(entry.mTestType, entry.mDuration);
            started = true;
            entry.mLastScheduledTime = now;
            if (entry.mRecurrence == ScheduleBatteryTest::Once) {
                entry.disable();
            } else {
                moveOnOnePeriod(entry);
            }
        }
        // With the start time as it is now; a schedule that a shift had to stop stays stopped.
        if (entry.isEnabled() && isMissed(entry.mStartTime, now)) {
            moveOnOnePeriod(entry);
        }
    }
    return started;
}

void ScheduleServiceBatteryTest::writeBack() {
    std::vector<std::size_t> handled;
    try {
        handled = mDb->writeBackModified();
    } catch (const std::exception& e) {
        // The entries stay modified: their tests are not started again, the store keeps the
        // pending changes across reloads, and the next write-back retries. The later entries
        // still run.
        if (mWriteBackFault.failed()) {
            std::cout << "schedule " << mDb->firstModified()
                      << " not written back, retried at the next pass: " << e.what() << std::endl;
        }
        return;
    }
    if (handled.empty()) {
        return;
    }
    if (const std::size_t failures = mWriteBackFault.succeeded(); failures != 0) {
        std::cout << "schedules written back again after " << failures << " failed write-backs"
                  << std::endl;
    }
    for (std::size_t i = 0; i != handled.size(); ++i) {
        std::cout << "update schedule OOB.." << std::endl;
    }
}

void ScheduleServiceBatteryTest::terminate() {}

} // namespace orx::kivscheduleservice
