#include "cardalarmd/manager/PowerTaskManager.h"
#include "cardalarmd/tasks/DeviceOverheatByCardTask.h"
#include "cardalarmd/tasks/DeviceOverloadByCardTask.h"
#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "cardalarmd/tests/ThresholdAlarms.h"
#include "cdsapi/testing/FaultInjector.h"
#include "orx/common/service/ServiceNotifier.h"
#include "testsupport/FdCapture.h"
#include "testsupport/RawSql.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace alarmtest {
namespace {

using orx::kivpowermisc::DeviceOverheatByCardCds;
using orx::kivpowermisc::DeviceOverheatByCardTask;
using orx::kivpowermisc::DeviceOverloadByCardCds;
using orx::kivpowermisc::DeviceOverloadByCardTask;
using orx::kivpowermisc::IPowerTask;
using orx::kivpowermisc::PowerTaskManager;
using Overheat = ThresholdAlarm<DeviceOverheatByCardCds>;
using Overload = ThresholdAlarm<DeviceOverloadByCardCds>;

// The process's service notifier, made before the temporary store's runtime folder exists: a
// task manager plans its sleeps by it once made, and the other task manager tests of this
// program expect no sign of life to keep.
struct ServiceNotifierFirst {
    ServiceNotifierFirst() { orx::common::service::ServiceNotifier::instance(); }
};

// The overheat and overload alarms, enabled, quiet, driven by a task manager's high passes.
class HighPassTest : private ServiceNotifierFirst, public AlarmStoreFixture {
protected:
    HighPassTest() {
        setChannel(environment(), Overheat::kMeasure, qz::CValue(40.0F));
        setChannel(output(), Overload::kMeasure, qz::CValue(50.0F));
        qz::proto::PowerMiscSettings misc = Overheat::settings(true, 5000);
        misc.MergeFrom(Overload::settings(true, 80));
        setSettings(misc);
        mManager.addTask(mOverheat, orx::kivpowermisc::High);
        mManager.addTask(mOverload, orx::kivpowermisc::High);
        mManager.init();
    }
    ~HighPassTest() override { cdsapi::testing::clearFaults(); }

    // A pass at which both tasks are due.
    void pass() {
        for (IPowerTask* task : std::vector<IPowerTask*>{mOverheat.get(), mOverload.get()}) {
            task->setLastRunTime(std::time(nullptr) - task->interval());
        }
        mManager.highPass();
    }
    qz::CValue overload() { return value(output(), Overload::kStatus); }

    PowerTaskManager mManager;
    std::shared_ptr<DeviceOverheatByCardTask> mOverheat =
        std::make_shared<DeviceOverheatByCardTask>();
    std::shared_ptr<DeviceOverloadByCardTask> mOverload =
        std::make_shared<DeviceOverloadByCardTask>();
};

// All alarms of a pass are decided on one read of the store: a load written while the pass reads
// counts from the next pass, as it would had it come just after the read.
TEST_F(HighPassTest, TheAlarmsOfAPassAreDecidedOnOneReadOfTheStore) {
    pass();
    ASSERT_EQ(overload(), qz::CValue(false));

    const cdsapi::ChannelId load = channelId(output(), Overload::kMeasure);
    // The overheat alarm reads its status, then the temperature: another writer's load comes
    // between the two.
    cdsapi::testing::runAt(
        "getChannelCValue", std::to_string(channelId(environment(), Overheat::kMeasure)), [&] {
            testsupport::rawSql(mStore.path(), "UPDATE channels SET value = 95.0 WHERE id = " +
                                                   std::to_string(load));
        });
    testsupport::FdCapture err(2);
    pass();
    EXPECT_EQ(overload(), qz::CValue(false));
    pass();
    EXPECT_EQ(overload(), qz::CValue(true));
    EXPECT_EQ(err.text(), "");
}

// A pass whose store nobody changed keeps the last pass's values; a measure that the sqlite3 shell
// (a writer outside the library, in a process of its own) writes between two passes is decided at
// the next one, both ways.
TEST_F(HighPassTest, AMeasureWrittenByTheShellIsDecidedAtTheNextPass) {
    const std::string load = std::to_string(channelId(output(), Overload::kMeasure));
    const auto shell = [&](const std::string& value) {
        const std::string command = "sqlite3 '" + mStore.path() +
                                    "' \"UPDATE channels SET value = " + value +
                                    " WHERE id = " + load + "\"";
        // The shell as another writer. No other thread of the test handles SIGCHLD, SIGINT or
        // SIGQUIT, whose handling system() changes for the whole process while it waits.
        // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe)
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    testsupport::FdCapture err(2);
    const struct {
        const char* load; // written before the pass; nullptr: nothing written
        bool overload;
    } steps[] = {{nullptr, false}, {nullptr, false}, {"95.0", true}, {nullptr, true},
                 {"10.0", false},  {nullptr, false}, {"95.0", true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.load != nullptr ? step.load : "nothing");
        if (step.load != nullptr) {
            shell(step.load);
        }
        pass();
        EXPECT_EQ(overload(), qz::CValue(step.overload));
    }
    EXPECT_EQ(err.text(), "");
}

// A channel that fails is that alarm's failure alone: the other alarms of the pass are decided.
TEST_F(HighPassTest, AChannelThatFailsIsOnlyItsAlarmsFailure) {
    setChannel(output(), Overload::kMeasure, qz::CValue(95.0F));
    setChannel(environment(), Overheat::kMeasure, qz::CValue());
    testsupport::FdCapture err(2);

    pass();

    EXPECT_EQ(overload(), qz::CValue(true));
    const std::string text = err.text();
    EXPECT_EQ(text.rfind("overheat task excute exception: ", 0), 0U) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

} // namespace
} // namespace alarmtest
