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
        try {
            // The entry stays locked until it is handled and written back: a reload that comes
            // meanwhile waits instead of destroying the entry under our hands.
            const auto locked = mDb->lockEntry(i);
            handleEntry(i, locked.entry(), mClock());
        } catch (const std::out_of_range& e) {
            std::cout << "ScheduledShutdownCdsDb::getEntry fail, reason: " << e.what() << std::endl;
        }
    }
}

void ScheduleServiceBatteryTest::handleEntry(std::size_t index, ScheduleBatteryTest& entry,
                                             std::time_t now) {
    if (entry.isEnabled()) {
        if (isDue(entry.mStartTime, now)) {
            std::cout << "start test..." << std::endl;
            mDb->startBatteryTest(entry.mTestType, entry.mDuration);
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
    if (entry.mModified) {
        writeBack(index, entry);
    }
}

void ScheduleServiceBatteryTest::writeBack(std::size_t index, ScheduleBatteryTest& entry) {
    try {
        mDb->updateEntry(index, entry);
    } catch (const std::exception& e) {
        // The entry stays modified: its test is not started again, the store keeps the pending
        // change across reloads, and the next pass retries. The later entries still run.
        if (mWriteBackFault.failed()) {
            std::cout << "schedule " << index
                      << " not written back, retried at the next pass: " << e.what() << std::endl;
        }
        return;
    }
    if (const std::size_t failures = mWriteBackFault.succeeded(); failures != 0) {
        std::cout << "schedules written back again after " << failures << " failed write-backs"
                  << std::endl;
    }
    std::cout << "update schedule OOB.." << std::endl;
    entry.mModified = false;
}

void ScheduleServiceBatteryTest::terminate() {}

} // namespace orx::kivscheduleservice
