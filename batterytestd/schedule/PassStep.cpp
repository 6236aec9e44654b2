#include "batterytestd/schedule/PassStep.h"

#include "batterytestd/schedule/DueCheck.h"

namespace orx::kivscheduleservice {
namespace {

bool isRecurring(const ScheduleBatteryTest& entry) {
    return entry.mRecurrence == ScheduleBatteryTest::EveryWeek ||
           entry.mRecurrence == ScheduleBatteryTest::EveryMonth;
}

void moveOnOnePeriod(ScheduleBatteryTest& entry, std::ostream& out) {
    if (entry.mRecurrence == ScheduleBatteryTest::EveryWeek) {
        entry.shiftOneWeek(out);
    } else if (entry.mRecurrence == ScheduleBatteryTest::EveryMonth) {
        entry.shiftOneMonth(out);
    }
}

} // namespace

bool hasStarted(const ScheduleBatteryTest& entry) {
    return isDue(entry.mStartTime, entry.mLastScheduledTime);
}

PassAction plannedAction(const ScheduleBatteryTest& entry, std::time_t now) {
    if (!entry.isEnabled()) {
        return PassAction::None;
    }
    if (isDue(entry.mStartTime, now) && !hasStarted(entry)) {
        return PassAction::Start;
    }
    return isRecurring(entry) && isMissed(entry.mStartTime, now) ? PassAction::Move
                                                                 : PassAction::None;
}

PassAction applyPass(ScheduleBatteryTest& entry, std::time_t now, std::ostream& out) {
    const PassAction action = plannedAction(entry, now);
    if (action == PassAction::Start) {
        entry.mLastScheduledTime = now;
        entry.mModified = true;
        if (entry.mRecurrence == ScheduleBatteryTest::Once) {
            entry.disable();
        } else {
            moveOnOnePeriod(entry, out);
        }
    }
    // With the start time as it is now; a schedule that a shift had to stop stays stopped.
    if (action != PassAction::None && entry.isEnabled() && isRecurring(entry) &&
        isMissed(entry.mStartTime, now)) {
        moveOnOnePeriod(entry, out);
    }
    return action;
}

PassAction applyPass(ScheduleBatteryTest& entry, std::time_t now,
                     std::optional<std::time_t> startedAt, std::ostream& out) {
    const PassAction action = applyPass(entry, now, out);
    if (!startedAt) {
        return action;
    }
    if (action == PassAction::Start) {
        entry.mLastScheduledTime = *startedAt;
        return PassAction::AlreadyStarted;
    }
    if (action == PassAction::Move && *startedAt > entry.mLastScheduledTime) {
        entry.mLastScheduledTime = *startedAt;
    }
    return action;
}

} // namespace orx::kivscheduleservice
