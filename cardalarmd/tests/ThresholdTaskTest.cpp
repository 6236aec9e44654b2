#include "cardalarmd/manager/IPowerTask.h"
#include "cardalarmd/manager/PassRead.h"
#include "cardalarmd/tasks/BackupTimeByCardTask.h"
#include "cardalarmd/tasks/BatteryCapByCardTask.h"
#include "cardalarmd/tasks/DeviceOverheatByCardTask.h"
#include "cardalarmd/tasks/DeviceOverloadByCardTask.h"
#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "cardalarmd/tests/ThresholdAlarms.h"
#include "testsupport/FdCapture.h"
#include "testsupport/RawSql.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace alarmtest {
namespace {

using namespace orx::kivpowermisc;

struct Step {
    qz::CValue measure;
    bool expected; // status after the evaluation
};

struct TaskCase {
    std::string name;
    std::function<std::unique_ptr<IPowerTask>()> make;
    AlarmDevice device;
    const char* status;
    const char* measure;
    qz::proto::PowerMiscSettings settings;
    const char* failureText;
    qz::CValue initialMeasure; // one that does not raise the alarm at the first load
    std::vector<Step> steps;
    std::int32_t interval = 2; // seconds between two evaluations
    bool statusReadFirst = false;
};

template <typename Cds>
struct TraitsOf;
template <typename Traits>
struct TraitsOf<orx::kivpowermisc::ThresholdByCardCds<Traits>> {
    using type = Traits;
};

void PrintTo(const TaskCase& taskCase, std::ostream* out) {
    *out << taskCase.name;
}

template <typename Task, typename Cds>
TaskCase taskCase(std::string name, std::int32_t threshold, qz::CValue initial,
                  std::vector<Step> steps, const char* failureText) {
    using Alarm = ThresholdAlarm<Cds>;
    TaskCase made{
        std::move(name), [] { return std::make_unique<Task>(); }, Alarm::kDevice, Alarm::kStatus,
        Alarm::kMeasure, Alarm::settings(true, threshold),        failureText,    initial,
        std::move(steps)};
    made.statusReadFirst = TraitsOf<Cds>::type::kTaskReadOrder ==
                           orx::kivpowermisc::ThresholdReadOrder::StatusMeasureThreshold;
    return made;
}

const std::vector<TaskCase>& taskCases() {
    static const std::vector<TaskCase> cases{
        taskCase<DeviceOverheatByCardTask, DeviceOverheatByCardCds>(
            "Overheat", 5000, qz::CValue(49.0F),
            {{qz::CValue(50.0F), true},
             {qz::CValue(49.5F), true},
             {qz::CValue(49.0F), true},
             {qz::CValue(48.9F), false},
             {qz::CValue(49.9F), false},
             {qz::CValue(50.0F), true}},
            "overheat task excute exception: "),
        // Hundredths of a degree count: 45.5 degrees, not 45.
        taskCase<DeviceOverheatByCardTask, DeviceOverheatByCardCds>(
            "OverheatHalfDegree", 4550, qz::CValue(44.0F),
            {{qz::CValue(45.4F), false},
             {qz::CValue(45.5F), true},
             {qz::CValue(44.6F), true},
             {qz::CValue(44.4F), false}},
            "overheat task excute exception: "),
        taskCase<DeviceOverloadByCardTask, DeviceOverloadByCardCds>(
            "Overload", 80, qz::CValue(79.9F),
            {{qz::CValue(80.0F), true}, {qz::CValue(79.0F), true}, {qz::CValue(78.9F), false}},
            "overload task excute exception: "),
        taskCase<BatteryCapByCardTask, BatteryCapByCardCds>(
            "BatteryCap", 20, qz::CValue(20.0F),
            {{qz::CValue(19.9F), true}, {qz::CValue(19.9F), true}, {qz::CValue(20.0F), false}},
            "Batt cap task excute exception: "),
        taskCase<BackupTimeByCardTask, BackupTimeByCardCds>(
            "BackupTime", 5, qz::CValue(std::uint32_t{300}),
            {{qz::CValue(std::uint32_t{299}), true}, {qz::CValue(std::uint32_t{300}), false}},
            "Backup time task excute exception: "),
    };
    return cases;
}

class ThresholdTaskTest : public AlarmStoreFixture, public ::testing::WithParamInterface<TaskCase> {
protected:
    cdsapi::DeviceId alarmDevice() const { return device(GetParam().device); }
    qz::CValue status() { return value(alarmDevice(), GetParam().status); }
    void setStatus(const qz::CValue& v) { setChannel(alarmDevice(), GetParam().status, v); }
    void setMeasure(const qz::CValue& v) { setChannel(alarmDevice(), GetParam().measure, v); }

    // Settings and measure as the case gives them, then a task after its init().
    std::unique_ptr<IPowerTask> startTask() {
        setMeasure(GetParam().initialMeasure);
        setSettings(GetParam().settings);
        auto task = GetParam().make();
        task->init();
        return task;
    }
    // Makes the task due and runs it as a high pass does (its channels asked for and read by the
    // pass), or alone (it reads them itself).
    static void execDue(IPowerTask& task, bool inPass = true) {
        task.setLastRunTime(std::time(nullptr) - task.interval());
        if (!inPass) {
            task.exec();
            return;
        }
        PassRead pass;
        pass.begin();
        task.askPass(pass);
        task.execInPass(pass);
    }
    // A task made and initialised on the store as it is, run once with an empty status: it
    // tells nothing and leaves the status empty.
    void expectReadsAndWritesNothing() {
        const auto task = GetParam().make();
        task->init();
        setStatus(qz::CValue());
        testsupport::FdCapture err(2);

        execDue(*task);

        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(status(), qz::CValue());
    }
};

TEST_P(ThresholdTaskTest, FollowsTheMeasureStepByStep) {
    const auto task = startTask();
    ASSERT_EQ(status(), qz::CValue(false));
    EXPECT_EQ(task->interval(), GetParam().interval);

    // Not due yet: nothing happens even though the first step would raise the alarm.
    setMeasure(GetParam().steps.front().measure);
    task->setLastRunTime(std::time(nullptr));
    task->exec();
    EXPECT_EQ(status(), qz::CValue(false));

    testsupport::FdCapture err(2);
    for (const bool inPass : {true, false}) {
        SCOPED_TRACE(inPass ? "in a high pass" : "alone");
        setStatus(qz::CValue(false));
        for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
            const Step& step = GetParam().steps[i];
            setMeasure(step.measure);
            execDue(*task, inPass);
            EXPECT_EQ(status(), qz::CValue(step.expected)) << "step " << i;
        }
    }
    EXPECT_EQ(err.text(), "");
}

TEST_P(ThresholdTaskTest, UnreadableMeasureIsReportedWithoutWrite) {
    const auto task = startTask();
    setStatus(qz::CValue(true));
    setMeasure(qz::CValue());
    testsupport::FdCapture err(2);

    execDue(*task);

    const std::string text = err.text();
    EXPECT_EQ(text.rfind(GetParam().failureText, 0), 0U) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_EQ(status(), qz::CValue(true));
}

// With both channels unreadable, the failure told is the one of the channel the alarm reads
// first: the status for overheat and overload, the measure for the others.
TEST_P(ThresholdTaskTest, TheFirstChannelReadDecidesTheFailureTold) {
    const auto task = startTask();
    setStatus(qz::CValue());
    setMeasure(qz::CValue());
    testsupport::FdCapture err(2);

    execDue(*task);
    execDue(*task); // the same lasting fault: not told again

    const std::string text = err.text();
    EXPECT_EQ(text.rfind(GetParam().failureText, 0), 0U) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_EQ(text.find("as bool") != std::string::npos, GetParam().statusReadFirst) << text;
    EXPECT_EQ(status(), qz::CValue());
}

// What another writer can leave in the measure channel that is no measure of the alarm: a payload
// not of its kind (text, a blob, a real for an integer), a number out of the kind's range, a NaN,
// a boolean, and numbers of the kind out of the measure's range. SQL for the channel's row.
std::vector<std::string> hostileMeasures(const TaskCase& taskCase) {
    if (taskCase.initialMeasure.kind() == qz::CValue::UInt32) {
        return {"kind = 3, value = 'abc'",      "kind = 3, value = x'2c01'",
                "kind = 3, value = 42.5",       "kind = 3, value = -60",
                "kind = 3, value = 4294967396", "kind = 1, value = 1",
                "kind = 5, value = x'0000c07f'"};
    }
    std::vector<std::string> hostile = {
        "kind = 5, value = 'abc'", "kind = 5, value = x'01020304050607'",
        "kind = 5, value = x'0000c07f'", "kind = 1, value = 1", "kind = 5, value = 9e999"};
    if (taskCase.name == "BatteryCap") {
        hostile.insert(hostile.end(), {"kind = 5, value = 150", "kind = 5, value = -5"});
    } else if (taskCase.name == "Overload") {
        hostile.push_back("kind = 5, value = -5");
    } else {
        hostile.push_back("kind = 5, value = -300");
    }
    return hostile;
}

// Each is told once as the task's read failure, while it lasts, and once when it ends; it neither
// raises nor clears the alarm.
TEST_P(ThresholdTaskTest, AMeasureNotOfItsKindOrRangeIsUnreadableNotANumber) {
    const auto task = startTask();
    const std::string row =
        " WHERE id = " + std::to_string(channelId(alarmDevice(), GetParam().measure));
    const std::string name = GetParam().failureText;
    const std::string worksAgain =
        name.substr(0, name.find(" excute exception")) + " works again after 2 failed runs\n";
    for (const std::string& sql : hostileMeasures(GetParam())) {
        for (const bool active : {false, true}) {
            SCOPED_TRACE(sql + (active ? ", alarm active" : ", alarm off"));
            setMeasure(GetParam().initialMeasure);
            setStatus(qz::CValue(active));
            testsupport::rawSql(mStore.path(), "UPDATE channels SET " + sql + row);
            testsupport::FdCapture err(2);
            execDue(*task);
            execDue(*task, false);
            EXPECT_EQ(status(), qz::CValue(active));
            setMeasure(GetParam().initialMeasure);
            execDue(*task);
            const std::string text = err.text();
            EXPECT_EQ(text.rfind(GetParam().failureText, 0), 0U) << text;
            const std::size_t end = text.find('\n');
            ASSERT_NE(end, std::string::npos) << text;
            EXPECT_EQ(text.substr(end + 1), worksAgain) << text;
        }
    }
}

// Empty values cannot be converted, so any read of these channels would be reported.
TEST_P(ThresholdTaskTest, DisabledAlarmReadsAndWritesNothing) {
    setMeasure(qz::CValue());
    setSettings(qz::proto::PowerMiscSettings());
    expectReadsAndWritesNothing();
}

TEST_P(ThresholdTaskTest, MissingMeasureChannelReadsAndWritesNothing) {
    removeChannel(alarmDevice(), GetParam().measure);
    setSettings(GetParam().settings);
    expectReadsAndWritesNothing();
}

INSTANTIATE_TEST_SUITE_P(Alarms, ThresholdTaskTest, ::testing::ValuesIn(taskCases()),
                         [](const auto& param) { return param.param.name; });

} // namespace
} // namespace alarmtest
