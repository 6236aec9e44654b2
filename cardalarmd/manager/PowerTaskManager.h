#pragma once

#include "cardalarmd/manager/IPowerTask.h"
#include "cardalarmd/manager/PassRead.h"
#include "orx/common/time/ClockChangeWatch.h"
#include "orx/common/time/Timer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orx::kivpowermisc {

// Drives the alarm tasks from two periodic timers: the low-priority list every 600 s, the
// high-priority list on a one-second beat. The high timer sleeps through the beats at which no
// task of its list can be due (each task's last run and interval tell when it can be), and a
// change of the wall clock brings it back to the next beat, where a task whose last run now
// lies ahead is due. init() and terminate() reach every task once; run() blocks the calling
// thread until stop().
class PowerTaskManager {
public:
    static constexpr std::chrono::milliseconds kLowPeriod{600 * 1000};
    static constexpr std::chrono::milliseconds kHighPeriod{1000};

    // The wall clock that the high passes plan by (tests drive it).
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    explicit PowerTaskManager(WallClock wallClock = std::chrono::system_clock::now);
    virtual ~PowerTaskManager();
    PowerTaskManager(const PowerTaskManager&) = delete;
    PowerTaskManager& operator=(const PowerTaskManager&) = delete;

    // Keeps the task in the list of `type` (TaskType Low or High); any other type is reported
    // and the task is not kept. Only before run().
    void addTask(std::shared_ptr<IPowerTask> task, int type);
    void init();
    // Starts both timers and blocks until stop(), asleep: it wakes for the stop and for a change
    // of the wall clock only. A stop() that came before run() is kept, so run() then returns at
    // once.
    void run();
    // Async-signal-safe: stores to lock-free atomics and one write(2) that wakes run().
    void stop();
    // Stops both timers, then calls every task's terminate().
    void terminate();

    // One pass over a list; called by the timers (public so that a pass can be driven directly).
    void onLowTimer();
    // highPass(), then sleeps through the beats before the next pass it names.
    void onHighTimer();
    // One pass over the high list at the wall clock's time, the channels of all its tasks read
    // together (see PassRead). Returns in how many beats a task of
    // the list can next be due: 1 for the next beat, at most the longest sleep.
    int highPass();
    // The wall clock was set: the high timer's next beat comes as planned before any sleep.
    void onClockSet();
    // When the high timer's next pass is planned (the time point's minimum before run()).
    std::chrono::steady_clock::time_point nextHighPass() { return mHighTimer.nextCall(); }
    // What run() waits on for a change of the wall clock (a test simulates one through it).
    orx::common::time::ClockChangeWatch& clockWatch() { return mClock; }

private:
    // The most beats the high timer sleeps through: a watchdog asked for by the service manager
    // gets its pings from these passes, at most a quarter of its interval apart.
    static int maxHighSleep();

    const WallClock mWallClock;
    const int mMaxHighSleep = maxHighSleep();
    std::atomic<std::int32_t> mRunning{0};
    std::vector<std::shared_ptr<IPowerTask>> mLowTasks;
    orx::common::time::Timer mLowTimer;
    std::vector<std::shared_ptr<IPowerTask>> mHighTasks;
    // The channels of the high list's tasks, read once per pass (timer thread only).
    PassRead mPassRead;
    orx::common::time::Timer mHighTimer;
    // Set by stop() and never cleared: a stop between installation and run() is not lost.
    std::atomic<bool> mStopRequested{false};
    orx::common::time::ClockChangeWatch mClock;
    // An eventfd that stop() writes and run() waits on; -1 if none could be made, and run()
    // then checks the flags once a second.
    int mWakeFd = -1;

    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};

} // namespace orx::kivpowermisc
