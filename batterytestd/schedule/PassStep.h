#pragma once

#include "batterytestd/schedule/ScheduleBatteryTest.h"

#include <ctime>
#include <optional>
#include <ostream>

namespace orx::kivscheduleservice {

// What one pass does to a schedule at `now`.
enum class PassAction {
    None,
    Start, // its test starts, and the schedule moves on (or ends)
    Move,  // a recurring schedule whose start time was missed moves on one period
    // Its present occurrence started already, as the store's record of starts says though the
    // schedule does not (a restore brought it back as it was before the start): it moves on as
    // a start moves it, its last start taken from the record, and no test starts.
    AlreadyStarted,
};

// Whether the test of the schedule's present start time has started: its last start lies in
// that start time's due window. An occurrence that has started never starts again.
bool hasStarted(const ScheduleBatteryTest& entry);

// What applyPass would do, without doing it.
PassAction plannedAction(const ScheduleBatteryTest& entry, std::time_t now);

// One pass at `now`: a due schedule whose occurrence has not started records the start and moves
// on (a one-time schedule ends; a recurrence this daemon does not know stays where it is, its
// start recorded); then a recurring schedule whose start time is missed moves on one period.
// Marks the entry modified when it changed; shift messages go to `out`. Returns what it did.
PassAction applyPass(ScheduleBatteryTest& entry, std::time_t now, std::ostream& out);

// The same for a schedule whose present occurrence started at `startedAt` by the store's record
// of starts (nullopt: no start recorded): a start becomes AlreadyStarted; a move takes the
// recorded start as its last start when that is later.
PassAction applyPass(ScheduleBatteryTest& entry, std::time_t now,
                     std::optional<std::time_t> startedAt, std::ostream& out);

} // namespace orx::kivscheduleservice
