// Passes while the schedules are reloaded again and again: from settings changes of another
// client (through the store's subscription) and from direct loads. A reload must never destroy
// an entry that a pass is still changing; the sanitizer builds check it.
#include "batterytestd/tests/SeededStore.h"

#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"

#include "testsupport/FdCapture.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace batterytestd_test {
namespace {

using orx::kivscheduleservice::ScheduledBatteryTestCdsDb;
using orx::kivscheduleservice::ScheduleServiceBatteryTest;

constexpr int kStepsPerPass = 4;

TEST(ReloadStorm, PassesAndReloadsNeverShareAnEntry) {
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    SeededStore store;
    // Missed weekly schedules: every pass moves each on and writes it back. Lists of different
    // lengths make indices run out of range under a pass.
    const std::vector<Schedule> longList{{true, 1, 0, 0, now - 100 * kWeek, 0},
                                         {true, 1, 3, 0, now - 90 * kWeek, 0},
                                         {true, 2, 0, 0, now - 80 * kWeek, 0}};
    const std::vector<Schedule> shortList{{true, 1, 3, 0, now - 70 * kWeek, 0}};
    store.writeSchedules(longList);

    testsupport::FdCapture out(1); // the passes and loads are talkative
    cdsapi::CdsAccessor accessor("KIV Schedule Daemon", true, store.path());
    auto owned = std::make_unique<ScheduledBatteryTestCdsDb>(&accessor, orx::common::Uuid());
    ScheduledBatteryTestCdsDb* db = owned.get();
    ScheduleServiceBatteryTest service(std::move(owned), [now] { return now; });

    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::atomic<int> loads{0};
    std::atomic<int> passes{0};
    // The writer and the loader keep a few steps ahead of the passes, no more: all three share
    // the process's store connection, whose lock a thread looping on it would otherwise win
    // again and again on a machine with many processors, starving the passes.
    const auto ahead = [&](const std::atomic<int>& done) {
        while (!stop && done >= kStepsPerPass * (passes + 1)) {
            std::this_thread::yield();
        }
    };
    std::thread writer([&] {
        while (!stop) {
            store.writeSchedules(writes % 2 == 0 ? shortList : longList);
            ++writes;
            ahead(writes);
        }
    });
    std::thread loader([&] {
        while (!stop) {
            db->load();
            ++loads;
            ahead(loads);
        }
    });

    const bool stormed = testsupport::waitFor(
        [&] {
            service.exec();
            ++passes;
            return passes >= 50 && writes >= 20 && loads >= 20;
        },
        std::chrono::seconds(90));
    stop = true;
    writer.join();
    loader.join();
    EXPECT_TRUE(stormed) << passes << " passes, " << writes << " writes, " << loads << " loads";

    // Afterwards the store is whole again: one entry per element after the first.
    db->load();
    EXPECT_EQ(db->size(), static_cast<std::size_t>(
                              store.readSettings().schedule_service().battery_test_size() - 1));
    for (std::size_t i = 0; i < db->size(); ++i) {
        EXPECT_FALSE(db->lockEntry(i).entry().mModified);
    }
}

} // namespace
} // namespace batterytestd_test
