#include "cardalarmd/manager/PowerTaskManager.h"

#include "testsupport/FdCapture.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using orx::kivpowermisc::IPowerTask;
using orx::kivpowermisc::PowerTaskManager;
using orx::kivpowermisc::TaskType;

enum class Operation { Init, Exec, Terminate };

// Counts the calls of each operation; throws from one operation when asked to.
class FakeTask : public IPowerTask {
public:
    explicit FakeTask(std::optional<Operation> failing = std::nullopt,
                      std::string failure = "task failed")
        : IPowerTask(0), mFailing(failing), mFailure(std::move(failure)) {}

    void init() override { call(Operation::Init, inits); }
    void exec() override { call(Operation::Exec, execs); }
    void terminate() override { call(Operation::Terminate, terminates); }

    std::atomic<int> inits{0};
    std::atomic<int> execs{0};
    std::atomic<int> terminates{0};

private:
    void call(Operation operation, std::atomic<int>& counter) {
        ++counter;
        if (mFailing == operation) {
            throw std::runtime_error(mFailure);
        }
    }

    std::optional<Operation> mFailing;
    std::string mFailure;
};

// Runs the manager's run() on a thread of its own; stops and joins it at the end.
class Runner {
public:
    explicit Runner(PowerTaskManager& manager)
        : mManager(manager), mThread([this] {
              mManager.run();
              mReturned = true;
          }) {}
    ~Runner() {
        mManager.stop();
        mThread.join();
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    bool returned() const { return mReturned; }

private:
    PowerTaskManager& mManager;
    std::atomic<bool> mReturned{false};
    std::thread mThread;
};

TEST(PowerTaskManagerTest, UnknownTaskTypesAreRejectedAndNeverCalled) {
    for (int type : {1, -1, 3}) {
        SCOPED_TRACE(type);
        PowerTaskManager manager;
        auto rejected = std::make_shared<FakeTask>();
        {
            testsupport::FdCapture err(2);
            manager.addTask(rejected, type);
            EXPECT_EQ(err.text(), "PowerTaskManager: unknow task type.\n");
        }
        EXPECT_EQ(rejected.use_count(), 1);

        manager.init();
        manager.onLowTimer();
        manager.onHighTimer();
        manager.terminate();
        EXPECT_EQ(rejected->inits + rejected->execs + rejected->terminates, 0);
    }
}

TEST(PowerTaskManagerTest, TasksAreCalledInTheirOwnListInOrder) {
    PowerTaskManager manager;
    auto low = std::make_shared<FakeTask>();
    auto high = std::make_shared<FakeTask>();
    manager.addTask(low, TaskType::Low);
    manager.addTask(high, TaskType::High);

    manager.init();
    manager.onLowTimer();
    manager.onHighTimer();
    manager.onHighTimer();
    manager.terminate();

    EXPECT_EQ(low->inits, 1);
    EXPECT_EQ(high->inits, 1);
    EXPECT_EQ(low->execs, 1);
    EXPECT_EQ(high->execs, 2);
    EXPECT_EQ(low->terminates, 1);
    EXPECT_EQ(high->terminates, 1);
}

struct FailureCase {
    const char* name;
    int type;
    Operation operation;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PowerTaskManagerFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A failing task is reported with its text and the next task of the list is still called, on
// every pass.
TEST_P(PowerTaskManagerFailureTest, IsReportedAndTheOtherTasksAreStillCalled) {
    const FailureCase& c = GetParam();
    PowerTaskManager manager;
    auto failing = std::make_shared<FakeTask>(c.operation, "boom");
    auto healthy = std::make_shared<FakeTask>();
    manager.addTask(failing, c.type);
    manager.addTask(healthy, c.type);

    const auto pass = [&] {
        switch (c.operation) {
        case Operation::Init:
            manager.init();
            break;
        case Operation::Exec:
            c.type == TaskType::Low ? manager.onLowTimer() : manager.onHighTimer();
            break;
        case Operation::Terminate:
            manager.terminate();
            break;
        }
    };
    testsupport::FdCapture err(2);
    pass();
    pass();

    const std::string line = std::string(c.message) + "boom\n";
    EXPECT_EQ(err.text(), line + line);
    const auto calls = [&](const FakeTask& task) {
        return c.operation == Operation::Init   ? task.inits.load()
               : c.operation == Operation::Exec ? task.execs.load()
                                                : task.terminates.load();
    };
    EXPECT_EQ(calls(*failing), 2);
    EXPECT_EQ(calls(*healthy), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerTaskManagerFailureTest,
    ::testing::Values(
        FailureCase{"LowInit", TaskType::Low, Operation::Init, "low task init exception: "},
        FailureCase{"HighInit", TaskType::High, Operation::Init, "high task init exception: "},
        FailureCase{"LowExec", TaskType::Low, Operation::Exec, "low task exec exception: "},
        FailureCase{"HighExec", TaskType::High, Operation::Exec, "high task exec exception: "},
        FailureCase{"LowTerminate", TaskType::Low, Operation::Terminate,
                    "low task terminate exception: "},
        FailureCase{"HighTerminate", TaskType::High, Operation::Terminate,
                    "high task terminate exception: "}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST(PowerTaskManagerTest, TaskWhoseInitFailedIsStillDriven) {
    PowerTaskManager manager;
    auto low = std::make_shared<FakeTask>(Operation::Init);
    auto high = std::make_shared<FakeTask>(Operation::Init);
    manager.addTask(low, TaskType::Low);
    manager.addTask(high, TaskType::High);
    {
        testsupport::FdCapture err(2);
        manager.init();
        EXPECT_EQ(err.text(), "low task init exception: task failed\n"
                              "high task init exception: task failed\n");
    }

    manager.onLowTimer();
    EXPECT_EQ(low->execs, 1);
    {
        Runner runner(manager);
        EXPECT_TRUE(testsupport::waitFor([&] { return high->execs > 0; }));
    }
    manager.terminate();
}

TEST(PowerTaskManagerTest, RunDrivesTheHighListUntilStopped) {
    PowerTaskManager manager;
    auto thrower = std::make_shared<FakeTask>(Operation::Exec);
    auto high = std::make_shared<FakeTask>();
    manager.addTask(thrower, TaskType::High);
    manager.addTask(high, TaskType::High);
    testsupport::FdCapture err(2);
    {
        Runner runner(manager);
        ASSERT_TRUE(testsupport::waitFor([&] { return high->execs >= 2; }));
        EXPECT_FALSE(runner.returned());

        manager.stop();
        EXPECT_TRUE(
            testsupport::waitFor([&] { return runner.returned(); }, std::chrono::seconds(3)));
    }
    manager.terminate();

    const int passes = high->execs;
    EXPECT_EQ(thrower->execs, passes);
    EXPECT_NE(err.text().find("high task exec exception: task failed\n"), std::string::npos);
}

// A task with a real interval: the high timer sleeps until the beat at which it can be due, and
// a change of the clock brings the next beat back.
TEST(PowerTaskManagerTest, HighTimerSleepsUntilATaskCanBeDueAndWakesWhenTheClockIsSet) {
    class IntervalTask : public IPowerTask {
    public:
        IntervalTask() : IPowerTask(30) { setLastRunTime(::time(nullptr) - 30); }
        void exec() override {
            if (isDue()) {
                ++execs;
            }
        }
        std::atomic<int> execs{0};
    };
    PowerTaskManager manager;
    auto task = std::make_shared<IntervalTask>();
    manager.addTask(task, TaskType::High);
    const auto untilNextPass = [&] {
        return manager.nextHighPass() - std::chrono::steady_clock::now();
    };
    {
        Runner runner(manager);
        ASSERT_TRUE(testsupport::waitFor([&] { return task->execs > 0; }));
        EXPECT_TRUE(testsupport::waitFor([&] {
            return untilNextPass() > std::chrono::seconds(25);
        })) << "the timer still wakes every second";
        manager.onClockSet();
        EXPECT_LE(untilNextPass(), std::chrono::seconds(1));
    }
    manager.terminate();
    EXPECT_EQ(task->execs, 1);
}

// A wall clock that the test moves; the manager plans by it and the tasks decide by it.
struct DrivenClock {
    std::atomic<std::int64_t> nanoseconds{0};

    std::chrono::system_clock::time_point now() const {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(nanoseconds.load())));
    }
    void set(std::chrono::system_clock::time_point time) {
        nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    }
    void advance(std::chrono::nanoseconds by) { nanoseconds += by.count(); }
    std::time_t second() const { return std::chrono::system_clock::to_time_t(now()); }
};

// Evaluates when due by the driven clock, and notes the second of each evaluation.
class DrivenTask : public IPowerTask {
public:
    DrivenTask(std::int32_t interval, const DrivenClock& clock)
        : IPowerTask(interval), mClock(clock) {
        setLastRunTime(clock.second() - interval); // due at the first pass
    }
    void exec() override {
        ++passes;
        const std::time_t now = mClock.second();
        if (isDueAt(now)) {
            std::lock_guard<std::mutex> lock(mMutex);
            mEvaluations.push_back(now);
        }
    }
    std::atomic<int> passes{0};

    std::vector<std::time_t> evaluations() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvaluations;
    }

private:
    const DrivenClock& mClock;
    std::mutex mMutex;
    std::vector<std::time_t> mEvaluations;
};

constexpr std::time_t kStart = 1'800'000'000;

// The manager's own plan, its time driven beat by beat: every task is evaluated exactly every
// interval, whatever the other tasks of the list and the phase of the beat in the second.
TEST(PowerTaskManagerTest, HighPassesEvaluateEachTaskExactlyEveryInterval) {
    using namespace std::chrono_literals;
    struct Case {
        std::vector<std::int32_t> intervals;
        std::chrono::milliseconds phase;
    };
    const Case cases[] = {
        {{2}, 0ms},      {{2}, 700ms},      {{3}, 999ms},     {{1}, 250ms},
        {{2, 3}, 500ms}, {{5, 7, 30}, 1ms}, {{30, 2}, 999ms}, {{0, 5}, 300ms},
    };
    constexpr std::time_t kSpan = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase.count() << " ms");
        DrivenClock clock;
        clock.set(std::chrono::system_clock::from_time_t(kStart) + c.phase);
        PowerTaskManager manager([&clock] { return clock.now(); });
        std::vector<std::shared_ptr<DrivenTask>> tasks;
        for (const std::int32_t interval : c.intervals) {
            tasks.push_back(std::make_shared<DrivenTask>(interval, clock));
            manager.addTask(tasks.back(), TaskType::High);
        }
        int passes = 0;
        while (clock.second() < kStart + kSpan) {
            const int beats = manager.highPass();
            ASSERT_GE(beats, 1);
            clock.advance(std::chrono::seconds(beats));
            ++passes;
        }
        std::set<std::time_t> anyDue;
        for (const auto& task : tasks) {
            SCOPED_TRACE(testing::Message() << "interval " << task->interval());
            std::vector<std::time_t> expected;
            for (std::time_t at = kStart; at < kStart + kSpan;
                 at += std::max(1, task->interval())) {
                expected.push_back(at);
                anyDue.insert(at);
            }
            EXPECT_EQ(task->evaluations(), expected);
        }
        // Asleep in between: a pass only at the seconds at which some task is due.
        EXPECT_EQ(passes, static_cast<int>(anyDue.size()));
    }
}

// The running timer sleeps through exactly the beats that the pass names: a task with a
// 2-second interval is passed over at the next beat and taken at the one after.
TEST(PowerTaskManagerTest, RunningTimerSleepsThroughExactlyThePlannedBeats) {
    using namespace std::chrono_literals;
    for (const std::int32_t interval : {2, 30}) {
        SCOPED_TRACE(interval);
        DrivenClock clock; // stands still: the planned beats depend on the interval only
        clock.set(std::chrono::system_clock::from_time_t(kStart) + 500ms);
        PowerTaskManager manager([&clock] { return clock.now(); });
        auto task = std::make_shared<DrivenTask>(interval, clock);
        manager.addTask(task, TaskType::High);
        {
            Runner runner(manager);
            ASSERT_TRUE(testsupport::waitFor([&] {
                return manager.nextHighPass() != std::chrono::steady_clock::time_point::min();
            }));
            const auto firstPass = manager.nextHighPass();
            const auto planned = [&] { return manager.nextHighPass() - firstPass; };
            ASSERT_TRUE(
                testsupport::waitFor([&] { return planned() >= std::chrono::seconds(interval); }));
            EXPECT_EQ(planned(), std::chrono::seconds(interval));
            EXPECT_EQ(task->passes, 1);
            EXPECT_EQ(task->evaluations(), std::vector<std::time_t>{kStart});
        }
        manager.terminate();
    }
}

// A set wall clock reaches the sleeping tick end to end: the clock watch wakes run(), the tick
// comes back to the next beat and the task whose last run now lies ahead is evaluated there,
// instead of at the end of its 30-second interval.
TEST(PowerTaskManagerTest, SetClockWakesTheSleepingTickAtTheNextBeat) {
    using namespace std::chrono_literals;
    DrivenClock clock;
    clock.set(std::chrono::system_clock::from_time_t(kStart) + 500ms);
    PowerTaskManager manager([&clock] { return clock.now(); });
    auto task = std::make_shared<DrivenTask>(30, clock);
    manager.addTask(task, TaskType::High);
    {
        Runner runner(manager);
        ASSERT_TRUE(testsupport::waitFor([&] { return task->evaluations().size() == 1; }));
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return manager.nextHighPass() - std::chrono::steady_clock::now() > 25s; }));
        clock.advance(-std::chrono::hours(1)); // set back: the last run lies ahead
        manager.clockWatch().simulateSet();
        EXPECT_TRUE(testsupport::waitFor([&] { return task->evaluations().size() == 2; }, 5s))
            << "the tick slept on towards its planned beat";
    }
    manager.terminate();
    EXPECT_EQ(task->evaluations(), (std::vector<std::time_t>{kStart, kStart - 3600}));
}

// A stop that comes before run() (for example a signal while the tasks are being set up) is not
// overwritten when run() starts.
TEST(PowerTaskManagerTest, StopBeforeRunIsKept) {
    PowerTaskManager manager;
    manager.stop();
    Runner runner(manager);
    EXPECT_TRUE(testsupport::waitFor([&] { return runner.returned(); }, std::chrono::seconds(3)));
}

// Holds its first exec until released, and notes whether an exec was still running when its
// terminate came.
class SlowTask : public IPowerTask {
public:
    SlowTask() : IPowerTask(0) {}
    void exec() override {
        if (++execs == 1) {
            inExec = true;
            testsupport::waitFor([&] { return release.load(); });
            inExec = false;
        }
    }
    void terminate() override {
        execRunningAtTerminate = inExec.load();
        terminated = true;
    }

    std::atomic<int> execs{0};
    std::atomic<bool> inExec{false};
    std::atomic<bool> release{false};
    std::atomic<bool> execRunningAtTerminate{false};
    std::atomic<bool> terminated{false};
};

TEST(PowerTaskManagerTest, TerminateStopsTheTimersBeforeAnyTask) {
    PowerTaskManager manager;
    auto task = std::make_shared<SlowTask>();
    manager.addTask(task, TaskType::High);
    {
        Runner runner(manager);
        ASSERT_TRUE(testsupport::waitFor([&] { return task->inExec.load(); }));
    }

    std::thread terminator([&] { manager.terminate(); });
    // While the timer's handler is held, terminate() must not reach the task.
    EXPECT_FALSE(testsupport::waitFor([&] { return task->terminated.load(); },
                                      std::chrono::milliseconds(500)));
    task->release = true;
    terminator.join();

    EXPECT_TRUE(task->terminated);
    EXPECT_FALSE(task->execRunningAtTerminate);
    EXPECT_EQ(task->execs, 1);
}

} // namespace
