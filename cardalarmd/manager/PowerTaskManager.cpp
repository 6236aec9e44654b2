#include "cardalarmd/manager/PowerTaskManager.h"

#include "cardalarmd/manager/HighTickPlan.h"
#include "orx/common/FailureLine.h"
#include "orx/common/service/ServiceNotifier.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace orx::kivpowermisc {

namespace {

using orx::common::time::Timer;

constexpr std::chrono::milliseconds kConstructionPeriod{1000};

// Calls `operation` on every task; a task's failure is reported and the pass goes on.
template <typename Operation>
void forEachTask(const std::vector<std::shared_ptr<IPowerTask>>& tasks, const char* failureText,
                 Operation operation) {
    for (std::shared_ptr<IPowerTask> task : tasks) {
        try {
            operation(*task);
        } catch (const std::exception& error) {
            orx::common::reportFailure(failureText, error);
        }
    }
}

constexpr int kFallbackPollMs = 1000;

// Until `wakeFd` is written or the clock is set, or a second passes when there is no wake
// descriptor; cut short by a delivered signal. True when the clock was set.
bool waitForStopOrClockSet(int wakeFd, orx::common::time::ClockChangeWatch& clock) {
    pollfd watched[] = {{wakeFd, POLLIN, 0}, {clock.fd(), POLLIN, 0}};
    if (::poll(watched, 2, wakeFd < 0 ? kFallbackPollMs : -1) <= 0) {
        return false;
    }
    if ((watched[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
    }
    return (watched[1].revents & POLLIN) != 0 && clock.takeChange();
}

} // namespace

PowerTaskManager::PowerTaskManager(WallClock wallClock)
    : mWallClock(std::move(wallClock)),
      mLowTimer([this] { onLowTimer(); }, kConstructionPeriod, Timer::Periodic),
      mHighTimer([this] { onHighTimer(); }, kConstructionPeriod, Timer::Periodic),
      mWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (mWakeFd < 0) {
        std::cerr << "PowerTaskManager: no eventfd (" << std::generic_category().message(errno)
                  << "), checking for a stop once a second" << std::endl;
    }
}

PowerTaskManager::~PowerTaskManager() {
    // No handler may run while the members it reads are being destroyed.
    mHighTimer.terminate();
    mLowTimer.terminate();
    if (mWakeFd >= 0) {
        ::close(mWakeFd);
    }
}

void PowerTaskManager::addTask(std::shared_ptr<IPowerTask> task, int type) {
    switch (type) {
    case Low:
        mLowTasks.push_back(std::move(task));
        break;
    case High:
        mHighTasks.push_back(std::move(task));
        break;
    default:
        std::cerr << "PowerTaskManager: unknow task type." << std::endl;
        break;
    }
}

void PowerTaskManager::init() {
    forEachTask(mLowTasks, "low task init exception: ", [](IPowerTask& task) { task.init(); });
    forEachTask(mHighTasks, "high task init exception: ", [](IPowerTask& task) { task.init(); });
}

void PowerTaskManager::run() {
    mLowTimer.restartPeriodic(kLowPeriod);
    mHighTimer.restartPeriodic(kHighPeriod);
    mRunning.store(1);
    while (mRunning.load() != 0 && !mStopRequested.load()) {
        if (waitForStopOrClockSet(mWakeFd, mClock)) {
            onClockSet();
        }
    }
    mRunning.store(0);
}

void PowerTaskManager::stop() {
    mStopRequested.store(true);
    mRunning.store(0);
    if (mWakeFd >= 0) {
        const int savedErrno = errno;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof one);
        errno = savedErrno;
    }
}

void PowerTaskManager::terminate() {
    try {
        mLowTimer.terminate();
    } catch (const std::exception& error) {
        orx::common::reportFailure("low timer terminate exception: ", error);
    }
    try {
        mHighTimer.terminate();
    } catch (const std::exception& error) {
        orx::common::reportFailure("high timer terminate exception: ", error);
    }
    forEachTask(mLowTasks,
                "low task terminate exception: ", [](IPowerTask& task) { task.terminate(); });
    forEachTask(mHighTasks,
                "high task terminate exception: ", [](IPowerTask& task) { task.terminate(); });
}

void PowerTaskManager::onLowTimer() {
    forEachTask(mLowTasks, "low task exec exception: ", [](IPowerTask& task) { task.exec(); });
}

void PowerTaskManager::onHighTimer() {
    mHighTimer.skipPeriods(highPass() - 1);
}

int PowerTaskManager::highPass() {
    // The beat's own time: a task that is due at it decides on a time no earlier than this.
    const auto beat = mWallClock();
    mPassRead.begin();
    forEachTask(mHighTasks, "high task exec exception: ", [this](IPowerTask& task) {
        task.askPass(mPassRead);
    });
    forEachTask(mHighTasks, "high task exec exception: ", [this](IPowerTask& task) {
        task.execInPass(mPassRead);
    });
    // From the tick that does the work: a stuck task or a dead timer thread stops the pings.
    orx::common::service::ServiceNotifier::instance().watchdog();

    int ticks = mMaxHighSleep;
    for (const auto& task : mHighTasks) {
        ticks = std::min(
            ticks, ticksUntilDue(task->lastRunTime(), task->interval(), beat, kHighPeriod, ticks));
    }
    return ticks;
}

void PowerTaskManager::onClockSet() {
    mHighTimer.resumeAtNextPeriod();
}

int PowerTaskManager::maxHighSleep() {
    const auto& notifier = orx::common::service::ServiceNotifier::instance();
    const auto watchdog = notifier.watchdogInterval();
    auto longest = watchdog.count() > 0
                       ? std::min<std::chrono::microseconds>(watchdog / 4, kLowPeriod)
                       : std::chrono::microseconds(kLowPeriod);
    // The sign of life that tells readers the alarm states are kept beats from the same pass.
    if (const auto beat = notifier.beatInterval(); beat.count() > 0) {
        longest = std::min(longest, beat);
    }
    return std::max(1, static_cast<int>(longest / kHighPeriod));
}

} // namespace orx::kivpowermisc
