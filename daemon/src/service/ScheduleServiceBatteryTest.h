#pragma once

#include "manager/ScheduleServiceBase.h"
#include "schedule/ScheduleBatteryTest.h"
#include "store/ScheduledBatteryTestCdsDb.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>

namespace orx::kivscheduleservice {

// Starts the battery tests of due schedules and moves the schedules on.
class ScheduleServiceBatteryTest : public ScheduleServiceBase {
public:
    using Clock = std::function<std::time_t()>;

    // Takes the store and makes it subscribe to its settings and load them. An empty store makes
    // a service that does nothing. `clock` gives the pass's time (the system clock by default).
    explicit ScheduleServiceBatteryTest(std::unique_ptr<ScheduledBatteryTestCdsDb> db,
                                        Clock clock = nullptr);

    void exec() override;
    void terminate() override;

private:
    // Entry `index`, with the store's mutex held by the caller.
    void handleEntry(std::size_t index, ScheduleBatteryTest& entry, std::time_t now);

    std::unique_ptr<ScheduledBatteryTestCdsDb> mDb;
    Clock mClock;
};

} // namespace orx::kivscheduleservice
