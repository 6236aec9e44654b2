#include "batterytestd/tests/PassFixture.h"

#include "testsupport/FdCapture.h"

#include <exception>
#include <utility>

namespace batterytestd_test {

using orx::kivscheduleservice::ScheduledBatteryTestCdsDb;
using orx::kivscheduleservice::ScheduleServiceBatteryTest;

void PassFixture::seed(const std::vector<Schedule>& schedules) {
    mStore.writeSchedules(schedules);
    auto db = std::make_unique<ScheduledBatteryTestCdsDb>(&mAccessor, orx::common::Uuid());
    mDb = db.get();
    mService = std::make_unique<ScheduleServiceBatteryTest>(std::move(db), [this] { return mNow; });
}

std::string PassFixture::pass(bool& escaped) {
    testsupport::FdCapture out(1);
    escaped = false;
    try {
        mService->exec();
    } catch (const std::exception&) {
        escaped = true;
    }
    return out.text();
}

std::string PassFixture::pass() {
    bool escaped = false;
    std::string out = pass(escaped);
    EXPECT_FALSE(escaped);
    return out;
}

} // namespace batterytestd_test
