#include "batterytestd/tests/SeededStore.h"

#include "batterytestd/manager/ScheduleServiceManager.h"

#include "testsupport/FdCapture.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace batterytestd_test {
namespace {

using orx::kivscheduleservice::ScheduleServiceManager;

class Manager : public ::testing::Test {
protected:
    SeededStore mStore; // the default store of this process
};

TEST_F(Manager, RunsUntilTerminated) {
    testsupport::FdCapture out(1);
    ScheduleServiceManager manager;
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        manager.run();
        returned = true;
    });
    const bool started = testsupport::waitFor(
        [&] { return out.text().find("ScheduleServiceManager run.\n") != std::string::npos; });
    manager.terminate();
    const bool stopped = testsupport::waitFor([&] { return returned.load(); });
    runner.join();
    EXPECT_TRUE(started);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(out.text(), "ScheduleServiceManager run.\n"
                          "ScheduleServiceManager terminate in.\n"
                          "ScheduleServiceManager stopped.\n");

    const std::string before = out.text();
    manager.run(); // once only
    EXPECT_EQ(out.text(), before);
}

TEST_F(Manager, StopBeforeRunIsRemembered) {
    testsupport::FdCapture out(1);
    ScheduleServiceManager manager;
    manager.terminate();
    manager.run();
    EXPECT_EQ(out.text(), "");
}

// However the stop and the building interleave, run() returns.
TEST_F(Manager, StopWhileBuildingIsNotLost) {
    testsupport::FdCapture out(1);
    for (int round = 0; round < 20; ++round) {
        ScheduleServiceManager manager;
        std::atomic<bool> returned{false};
        std::thread runner([&] {
            manager.run();
            returned = true;
        });
        if (round % 2 == 1) {
            std::this_thread::yield();
        }
        manager.terminate();
        const bool stopped = testsupport::waitFor([&] { return returned.load(); });
        runner.join();
        ASSERT_TRUE(stopped) << round;
    }
}

TEST(ManagerWithoutDevice, BuildFailurePassesToTheCaller) {
    testsupport::TempStore empty;
    ScheduleServiceManager manager;
    EXPECT_THROW(manager.run(), std::exception);
}

} // namespace
} // namespace batterytestd_test
