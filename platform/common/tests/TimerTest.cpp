#include "orx/common/time/Timer.h"

#include "testsupport/FdCapture.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using orx::common::time::Timer;
using std::chrono::milliseconds;
using testsupport::waitFor;

constexpr milliseconds kPeriod{10};

void restart(Timer& timer, milliseconds period, Timer::Recurrence recurrence = Timer::Periodic) {
    std::unique_lock<std::mutex> lock(timer.mutex());
    timer.setPeriod(period, lock);
    timer.setRecurrence(recurrence, lock);
    timer.reload(lock);
    timer.start(lock);
}

// Lets at least `periods` periods of kPeriod pass, measured by a second timer, so that a test
// can show that something did not happen in that time.
void letPeriodsPass(int periods) {
    std::atomic<int> ticks{0};
    Timer witness([&ticks] { ++ticks; }, kPeriod, Timer::Periodic);
    restart(witness, kPeriod);
    ASSERT_TRUE(waitFor([&] { return ticks.load() >= periods; }));
}

TEST(TimerTest, CallsNothingBeforeStart) {
    std::atomic<int> calls{0};
    Timer timer([&calls] { ++calls; }, kPeriod, Timer::Periodic);
    letPeriodsPass(5);
    EXPECT_EQ(calls.load(), 0);
}

TEST(TimerTest, NthCallComesNoEarlierThanNPeriodsAfterStart) {
    constexpr int kCalls = 5;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> calls;
    Timer timer(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::chrono::steady_clock::now());
        },
        milliseconds(1000), Timer::Periodic);
    const auto started = std::chrono::steady_clock::now();
    restart(timer, kPeriod);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size() >= kCalls;
    }));
    timer.terminate();
    for (std::size_t n = 0; n < kCalls; ++n) {
        EXPECT_GE(calls[n] - started, kPeriod * static_cast<int>(n + 1)) << "call " << n + 1;
    }
}

TEST(TimerTest, RestartTakesTheNewPeriodAtOnce) {
    std::atomic<int> calls{0};
    Timer timer([&calls] { ++calls; }, kPeriod, Timer::Periodic);
    restart(timer, std::chrono::minutes(1));
    // The thread now waits for a deadline a minute away; the restart must wake it.
    restart(timer, kPeriod);
    EXPECT_TRUE(waitFor([&] { return calls.load() >= 2; }));
}

// Periods long enough that no call comes during the test: only the plan is looked at.
TEST(TimerTest, SkippedPeriodsKeepTheBeatAndResumingBringsTheNextBeatBack) {
    constexpr milliseconds kLong{10'000};
    std::atomic<int> calls{0};
    Timer timer([&calls] { ++calls; }, kLong, Timer::Periodic);
    timer.skipPeriods(3); // not armed: nothing to skip
    EXPECT_EQ(timer.nextCall(), std::chrono::steady_clock::time_point::min());

    timer.restartPeriodic(kLong);
    const auto planned = timer.nextCall();
    timer.skipPeriods(0);
    EXPECT_EQ(timer.nextCall(), planned);
    timer.skipPeriods(3);
    EXPECT_EQ(timer.nextCall(), planned + 3 * kLong);
    timer.resumeAtNextPeriod();
    EXPECT_EQ(timer.nextCall(), planned);

    restart(timer, kLong, Timer::OneShot);
    const auto once = timer.nextCall();
    timer.skipPeriods(2);
    EXPECT_EQ(timer.nextCall(), once);
    EXPECT_EQ(calls.load(), 0);
}

// The handler skips many periods, as the alarm tick does, and the thread sleeps towards the far
// beat; resuming must wake it for the next beat of the same rhythm.
TEST(TimerTest, ResumingWakesATimerAsleepThroughSkippedPeriods) {
    constexpr milliseconds kBeat{100};
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> calls;
    Timer* self = nullptr;
    Timer timer(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::chrono::steady_clock::now());
            if (calls.size() == 1) {
                self->skipPeriods(10'000); // about 17 minutes
            }
        },
        kBeat, Timer::Periodic);
    self = &timer;
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    };
    timer.restartPeriodic(kBeat);
    const auto firstBeat = timer.nextCall();
    ASSERT_TRUE(waitFor([&] { return count() == 1; }));
    EXPECT_EQ(timer.nextCall(), firstBeat + kBeat * 10'001);

    timer.resumeAtNextPeriod();
    const auto resumedBeat = timer.nextCall();
    EXPECT_EQ((resumedBeat - firstBeat) % kBeat, milliseconds(0)) << "off the beat";
    ASSERT_TRUE(waitFor([&] { return count() == 2; }, std::chrono::seconds(5)))
        << "still asleep towards the skipped beat";
    timer.terminate();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GE(calls[1], resumedBeat);
    EXPECT_LT(resumedBeat, firstBeat + kBeat * 10'001);
}

// CPU time (user and system, in clock ticks) that thread `tid` of this process has used.
long cpuTicks(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(in), {});
    // After the command's name in parentheses: state, then utime and stime as the 12th and 13th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) {
        fields >> field;
    }
    long user = -1;
    long system = -1;
    fields >> user >> system;
    EXPECT_GE(user, 0) << stat;
    return user + system;
}

// How often thread `tid` of this process blocked (woke up from a sleep, among others).
long voluntarySwitches(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    ADD_FAILURE() << "no voluntary_ctxt_switches for thread " << tid;
    return 0;
}

// After each kind of wake-up the timer's thread goes back to sleep: over a window of 50 periods
// of another timer it uses next to no CPU, where one that spun after its wake-up (an eventfd
// left readable, a sleep of no length) would use most of it.
TEST(TimerTest, TheThreadSleepsAgainAfterEachWakeUp) {
    constexpr auto kLong = std::chrono::minutes(1);
    std::atomic<pid_t> thread{0};
    Timer timer([&thread] { thread = ::gettid(); }, kPeriod, Timer::Periodic);
    timer.restartPeriodic(kPeriod);
    ASSERT_TRUE(waitFor([&] { return thread.load() != 0; }));
    const struct Wake {
        const char* what;
        std::function<void()> wake;
    } wakes[] = {
        {"restartPeriodic", [&] { timer.restartPeriodic(kLong); }},
        {"the restart sequence", [&] { restart(timer, kLong); }},
        {"skipPeriods", [&] { timer.skipPeriods(3); }},
        {"resumeAtNextPeriod", [&] { timer.resumeAtNextPeriod(); }},
        {"a period of a minute again", [&] { timer.restartPeriodic(kLong); }},
    };
    for (const Wake& w : wakes) {
        SCOPED_TRACE(w.what);
        const long before = cpuTicks(thread);
        w.wake();
        letPeriodsPass(50);
        // A tick or two for the wake-up itself, on a busy machine.
        EXPECT_LE(cpuTicks(thread) - before, 2) << "ticks of " << ::sysconf(_SC_CLK_TCK) << "/s";
    }
    // Asleep towards a call a minute away, it does not wake meanwhile (every second, say): over
    // 250 periods it blocks again at most once.
    const long asleep = voluntarySwitches(thread);
    letPeriodsPass(250);
    EXPECT_LE(voluntarySwitches(thread) - asleep, 1);
}

TEST(TimerTest, OneShotCallsOnceUntilRestarted) {
    std::atomic<int> calls{0};
    Timer timer([&calls] { ++calls; }, kPeriod, Timer::OneShot);
    restart(timer, kPeriod, Timer::OneShot);
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    letPeriodsPass(5);
    EXPECT_EQ(calls.load(), 1);

    restart(timer, kPeriod, Timer::OneShot);
    ASSERT_TRUE(waitFor([&] { return calls.load() == 2; }));
}

TEST(TimerTest, NoCallAfterTerminateReturns) {
    std::atomic<int> calls{0};
    Timer timer([&calls] { ++calls; }, milliseconds(1), Timer::Periodic);
    restart(timer, milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return calls.load() >= 3; }));
    timer.terminate();
    const int atTerminate = calls.load();
    letPeriodsPass(5);
    EXPECT_EQ(calls.load(), atTerminate);

    restart(timer, milliseconds(1)); // no effect once terminated
    letPeriodsPass(5);
    EXPECT_EQ(calls.load(), atTerminate);
}

TEST(TimerTest, TerminateWaitsForTheRunningCall) {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    Timer timer(
        [&] {
            entered = true;
            waitFor([&] { return release.load(); });
            finished = true;
        },
        kPeriod, Timer::Periodic);
    restart(timer, kPeriod);
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));

    std::atomic<bool> terminating{false};
    std::atomic<bool> finishedWhenReturned{false};
    std::thread stopper([&] {
        terminating = true;
        timer.terminate();
        finishedWhenReturned = finished.load();
    });
    ASSERT_TRUE(waitFor([&] { return terminating.load(); }));
    release = true;
    stopper.join();
    EXPECT_TRUE(finishedWhenReturned.load());
}

TEST(TimerTest, TerminateFromInsideTheHandlerReturnsAndStopsTheTimer) {
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    Timer* self = nullptr;
    Timer timer(
        [&] {
            ++calls;
            self->terminate();
            returned = true;
        },
        kPeriod, Timer::Periodic);
    self = &timer;
    restart(timer, kPeriod);
    ASSERT_TRUE(waitFor([&] { return returned.load(); }));
    letPeriodsPass(5);
    EXPECT_EQ(calls.load(), 1);
}

TEST(TimerTest, MayBeDestroyedFromInsideItsHandler) {
    std::atomic<bool> destroyed{false};
    std::unique_ptr<Timer> timer;
    // From start on only the handler touches `timer`; `destroyed` hands it back.
    timer = std::make_unique<Timer>(
        [&] {
            timer.reset();
            destroyed = true;
        },
        kPeriod, Timer::Periodic);
    restart(*timer, kPeriod);
    ASSERT_TRUE(waitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(timer, nullptr);
}

TEST(TimerTest, ThrowingHandlerIsReportedAndTheTimerGoesOn) {
    struct Case {
        std::function<void()> raise;
        std::string report;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("device not found."); },
         "Timer handler exception: device not found.\n"},
        {[] { throw 42; }, "Timer handler exception: unknown exception\n"},
    };
    for (const Case& c : cases) {
        testsupport::FdCapture err(2);
        std::atomic<int> calls{0};
        Timer timer(
            [&] {
                if (++calls == 1) {
                    c.raise();
                }
            },
            kPeriod, Timer::Periodic);
        restart(timer, kPeriod);
        ASSERT_TRUE(waitFor([&] { return calls.load() >= 2; }));
        timer.terminate();
        EXPECT_EQ(err.text(), c.report);
    }
}

TEST(TimerTest, RejectsMisuse) {
    EXPECT_THROW(Timer([] {}, milliseconds(0), Timer::Periodic), std::invalid_argument);
    Timer timer([] {}, kPeriod, Timer::Periodic);
    std::unique_lock<std::mutex> unlocked(timer.mutex(), std::defer_lock);
    EXPECT_THROW(timer.start(unlocked), std::logic_error);
    std::mutex other;
    std::unique_lock<std::mutex> wrong(other);
    EXPECT_THROW(timer.reload(wrong), std::logic_error);
    std::unique_lock<std::mutex> lock(timer.mutex());
    EXPECT_THROW(timer.setPeriod(milliseconds(-1), lock), std::invalid_argument);
}

} // namespace
