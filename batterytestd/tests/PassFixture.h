#pragma once

#include "batterytestd/tests/SeededStore.h"

#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"
#include "cdsapi/CdsAccessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace batterytestd_test {

// The battery-test pass at a fixed time `mNow`, against a seeded store, driven one pass at a
// time.
class PassFixture : public ::testing::Test {
protected:
    explicit PassFixture(bool withBackupSystem = true) : mStore(withBackupSystem) {}

    // Stores `schedules` and makes a fresh service on them.
    void seed(const std::vector<Schedule>& schedules);

    // One pass; what it wrote on standard output, and whether an exception left it.
    std::string pass(bool& escaped);
    // One pass that must not throw; what it wrote on standard output.
    std::string pass();

    std::int32_t startTime(int index = 1) { return mStore.element(index).start_time().value(); }

    std::int32_t mNow = static_cast<std::int32_t>(std::time(nullptr));
    SeededStore mStore;
    std::unique_ptr<orx::kivscheduleservice::ScheduleServiceBatteryTest> mService;
    orx::kivscheduleservice::ScheduledBatteryTestCdsDb* mDb = nullptr;
    // Destroyed first: no notification reaches the store after it.
    cdsapi::CdsAccessor mAccessor{"KIV Schedule Daemon", true, mStore.path()};
};

} // namespace batterytestd_test
