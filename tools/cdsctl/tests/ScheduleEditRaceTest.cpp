// cdsctl's schedule edits against batterytestd's write-back: the operator's command is started
// exactly while the pass holds the record between its read and its write (the fault control's
// pause inside the transaction). Neither change is lost, whichever schedule the edit touches.
#include "batterytestd/tests/SeededStore.h"

#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"
#include "cdsapi/testing/FaultInjector.h"
#include "testsupport/FdCapture.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using batterytestd_test::kWeek;
using batterytestd_test::Schedule;
using batterytestd_test::SeededStore;
using orx::kivscheduleservice::ScheduledBatteryTestCdsDb;
using orx::kivscheduleservice::ScheduleServiceBatteryTest;

TEST(ScheduleEditRaceTest, AnEditDuringTheWriteBackKeepsBothChanges) {
    const std::int32_t now = static_cast<std::int32_t>(std::time(nullptr));
    const std::int32_t later = now + 3 * 24 * 3600;
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::int32_t firstStart; // schedule 1 afterwards: the pass moved it, or the operator
        bool secondEnabled;      // schedule 2 afterwards
    };
    const Case cases[] = {
        {"another schedule disabled", {"schedule", "disable", "2"}, now + kWeek, false},
        {"the started schedule moved",
         {"schedule", "set", "1", "--start", std::to_string(later)},
         later,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SeededStore store;
        store.writeSchedules(
            {Schedule{true, 1, 0, 0, now, 0}, Schedule{true, 1, 0, 0, now + 3600, 0}});
        cdsapi::CdsAccessor accessor("batterytestd", true, store.path());
        ScheduleServiceBatteryTest service(
            std::make_unique<ScheduledBatteryTestCdsDb>(&accessor, orx::common::Uuid()),
            [now] { return static_cast<std::time_t>(now); });

        std::unique_ptr<testsupport::Process> edit;
        std::vector<std::string> args = {"--store", store.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        cdsapi::testing::runAt("set", ScheduledBatteryTestCdsDb::kSettingsKey, [&] {
            edit = std::make_unique<testsupport::Process>(CDSCTL_PATH, args);
        });
        {
            const testsupport::FdCapture out(1);
            service.exec();
        }
        cdsapi::testing::clearFaults();
        ASSERT_TRUE(edit) << "the write-back did not reach its write";
        EXPECT_EQ(edit->wait(std::chrono::seconds(30)), 0) << edit->err();

        const auto first = store.element(1);
        EXPECT_EQ(first.start_time().value(), c.firstStart);
        EXPECT_EQ(first.last_scheduled_time().value(), now); // the pass's record of the start
        EXPECT_TRUE(first.enable().value());
        EXPECT_EQ(store.element(2).enable().value(), c.secondEnabled);
        EXPECT_EQ(store.auditCount(), 1U);
    }
}

} // namespace
