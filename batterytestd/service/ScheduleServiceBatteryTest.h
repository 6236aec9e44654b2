#pragma once

#include "batterytestd/manager/ScheduleServiceBase.h"
#include "batterytestd/schedule/ScheduleBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"

#include "orx/common/FaultHistory.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace orx::kivscheduleservice {

// Starts the battery tests of due schedules and moves the schedules on. Production code: "Test"
// is the battery test it starts (its tests are in batterytestd/tests/BatteryTestPassTest.cpp).
class ScheduleServiceBatteryTest : public ScheduleServiceBase {
public:
    using Clock = std::function<std::time_t()>;

    // Takes the store and makes it subscribe to its settings and load them. An empty store makes
    // a service that does nothing. `clock` gives the pass's time (the system clock by default).
    explicit ScheduleServiceBatteryTest(std::unique_ptr<ScheduledBatteryTestCdsDb> db,
                                        Clock clock = nullptr);

    void exec() override;
    void terminate() override;
    // nextTestStatus() of the schedules as last loaded or moved on.
    std::string statusText() override;

private:
    // Runs one commit of the pass and prints its messages; a failure is told once while it
    // lasts (naming schedule `first` and what its rollback left undone, `undone`), and the next
    // pass decides again.
    void commit(std::size_t first, const char* undone, const std::function<std::string()>& step);

    std::unique_ptr<ScheduledBatteryTestCdsDb> mDb;
    Clock mClock;
    // Touched by the passes only, one at a time.
    orx::common::FaultHistory mWriteBackFault;
};

} // namespace orx::kivscheduleservice
