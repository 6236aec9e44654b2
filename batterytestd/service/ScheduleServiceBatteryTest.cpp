#include "batterytestd/service/ScheduleServiceBatteryTest.h"

#include "batterytestd/schedule/NextTestStatus.h"
#include "batterytestd/schedule/PassStep.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orx::kivscheduleservice {

namespace {

// What a failed commit left undone: a start's commit holds the test's start with its schedule's
// move, so nothing started; the missed schedules' moves start no test.
constexpr const char* kNotStarted = "not started";
constexpr const char* kNotWrittenBack = "not written back";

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
    // A store that was locked or unreadable at the last load is tried again: no change of the
    // record may come to bring the schedules.
    if (mDb->loadFailing()) {
        mDb->reload();
    }
    const std::size_t count = mDb->size();
    std::vector<ScheduledBatteryTestCdsDb::Step> moves;
    for (std::size_t i = 0; i != count; ++i) {
        try {
            // The entry stays locked until it is handled: a reload that comes meanwhile waits
            // instead of destroying the entry under our hands.
            const auto locked = mDb->lockEntry(i);
            const std::time_t now = mClock();
            switch (plannedAction(locked.entry(), now)) {
            case PassAction::Start:
                std::cout << "start test..." << std::endl;
                // On disk with its audit record and its schedule's move before the next test
                // starts: a crash never starts it twice nor loses it.
                commit(i, kNotStarted, [&] { return mDb->commitStep(locked, now); });
                break;
            case PassAction::Move:
                moves.push_back({i, now});
                break;
            case PassAction::None:
            case PassAction::AlreadyStarted: // never planned: only the record of starts tells
                break;
            }
        } catch (const std::out_of_range& e) {
            std::cout << "ScheduledShutdownCdsDb::getEntry fail, reason: " << e.what() << std::endl;
        }
    }
    // Moves that start no test share one commit.
    if (!moves.empty()) {
        commit(moves.front().index, kNotWrittenBack, [&] { return mDb->commitSteps(moves); });
    }
}

void ScheduleServiceBatteryTest::commit(std::size_t first, const char* undone,
                                        const std::function<std::string()>& step) {
    std::string messages;
    try {
        messages = step();
    } catch (const std::exception& e) {
        // Nothing was started or written: the next pass decides again, from the same schedules.
        if (mWriteBackFault.failed()) {
            std::cout << "schedule " << first << ' ' << undone
                      << ", retried at the next pass: " << e.what() << std::endl;
        }
        return;
    }
    if (const std::size_t failures = mWriteBackFault.succeeded(); failures != 0) {
        std::cout << "schedules written back again after " << failures << " failed write-backs"
                  << std::endl;
    }
    std::cout << messages << std::flush;
}

void ScheduleServiceBatteryTest::terminate() {}

std::string ScheduleServiceBatteryTest::statusText() {
    return nextTestStatus(mDb ? mDb->entries() : std::vector<ScheduleBatteryTest>{});
}

} // namespace orx::kivscheduleservice
