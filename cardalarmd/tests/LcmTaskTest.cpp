#include "cardalarmd/tasks/BatteryLcmByCardTask.h"
#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "testsupport/FdCapture.h"
#include "testsupport/TimeZone.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace alarmtest {
namespace {

using orx::kivpowermisc::BatteryLcmByCardTask;

constexpr const char* kStatus = "PowerDistribution.Status.LcmExpiredByCard";
constexpr const char* kDate = "PowerDistribution.Status.LcmReplacementDate";
constexpr std::int32_t kDay = 86400;

std::int32_t now32() {
    return static_cast<std::int32_t>(std::time(nullptr));
}

class LcmTaskTest : public AlarmStoreFixture {
protected:
    qz::CValue status() { return value(powerBank(), kStatus); }
    void setStatus(const qz::CValue& v) { setChannel(powerBank(), kStatus, v); }

    // Makes the six-hour interval due and evaluates once.
    void execDue() {
        mTask.setLastRunTime(std::time(nullptr) - mTask.interval());
        mTask.exec();
    }
    void start(const qz::proto::PowerMiscSettings& settings) {
        setSettings(settings);
        mTask.init();
    }

    testsupport::ScopedTimeZone mZone{"UTC0"};
    BatteryLcmByCardTask mTask;
};

TEST_F(LcmTaskTest, NeverRaisesWithoutAKnownDate) {
    start(lcmSettings(true, now32() - 400 * kDay, -1));
    ASSERT_EQ(status(), qz::CValue(false));

    execDue();

    EXPECT_EQ(status(), qz::CValue(false));
}

TEST_F(LcmTaskTest, RaisesOnceTheDateIsReachedAndClearsWhenItMovesAhead) {
    start(lcmSettings(true, now32() - 60, 0));
    setStatus(qz::CValue(false)); // as if the alarm had been cleared by hand
    EXPECT_EQ(mTask.interval(), 21600);

    execDue();
    EXPECT_EQ(status(), qz::CValue(true));

    // The battery was replaced: the reload publishes the new date and clears the status.
    const std::int32_t installation = now32() + kDay;
    setSettings(lcmSettings(true, installation, 0));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return value(powerBank(), kDate) == qz::CValue(installation); }));
    EXPECT_EQ(status(), qz::CValue(false));

    // Still true at the next evaluation (written by someone else): the task clears it.
    setStatus(qz::CValue(true));
    execDue();
    EXPECT_EQ(status(), qz::CValue(false));
}

TEST_F(LcmTaskTest, DisabledReadsAndWritesNothing) {
    start(lcmSettings(false, now32() - 60, 0));
    setStatus(qz::CValue()); // an empty value: a read would be reported
    testsupport::FdCapture err(2);

    execDue();

    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(status(), qz::CValue());
}

TEST_F(LcmTaskTest, UnreadableStatusIsReportedWithoutWrite) {
    start(lcmSettings(true, now32() - 60, 0));
    setStatus(qz::CValue());
    testsupport::FdCapture err(2);

    execDue();

    const std::string text = err.text();
    EXPECT_EQ(text.rfind("lcm task excute exception: ", 0), 0U) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_EQ(status(), qz::CValue());
}

} // namespace
} // namespace alarmtest
