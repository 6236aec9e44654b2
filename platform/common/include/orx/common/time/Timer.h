#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orx::common::time {

// A periodic (or one-shot) timer that calls its handler on a thread of its own.
//
// Restart sequence, under a std::unique_lock on mutex():
//     setPeriod(period, lock); setRecurrence(Timer::Periodic, lock); reload(lock); start(lock);
// The first handler call comes one period after start(), then one every period; a call that
// overruns the period delays the next one rather than queueing calls up.
// A handler's exception is caught and reported on standard error; the timer goes on.
// Periods must be positive (std::invalid_argument otherwise). The lock arguments must hold
// mutex() (std::logic_error otherwise).
class Timer {
public:
    enum Recurrence : int {
        Periodic = 0, // call again and again until terminate()
        OneShot = 1,  // call once
    };
    using Handler = std::function<void()>;

    Timer(Handler handler, std::chrono::milliseconds period, Recurrence recurrence);
    ~Timer(); // terminates; may also be called from inside the handler
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    std::mutex& mutex();
    void setPeriod(std::chrono::milliseconds period, std::unique_lock<std::mutex>& lock);
    void setRecurrence(Recurrence recurrence, std::unique_lock<std::mutex>& lock);
    // Counts the next period from now.
    void reload(std::unique_lock<std::mutex>& lock);
    // Starts the timer thread if needed; no effect after terminate().
    void start(std::unique_lock<std::mutex>& lock);
    // The restart sequence above in one call, under the timer's own lock: periodic every
    // `period`, the first call one period from now. No effect after terminate().
    void restartPeriodic(std::chrono::milliseconds period);

    // A periodic timer sleeps through the next `count` calls: the next one comes `count` periods
    // later than planned, on the same beat. Meant for the handler, which knows that the calls in
    // between would find nothing to do. No effect on a timer that is not armed, or for a count
    // below 1.
    void skipPeriods(int count);
    // Undoes skipped periods: the next call comes at the first beat after now (at once if that
    // beat has passed), then one every period.
    void resumeAtNextPeriod();
    // When the next call is planned; the time point's minimum when none is.
    std::chrono::steady_clock::time_point nextCall();

    // Called without the lock. Returns when no handler call is running and none will start;
    // called from inside the handler it returns at once and no further call starts.
    void terminate();

private:
    // Shared with the timer thread, so that a timer destroyed from inside its own handler leaves
    // the thread valid state to finish on.
    struct State;
    static void loop(std::shared_ptr<State> state);
    State& checked(const std::unique_lock<std::mutex>& lock) const;

    std::shared_ptr<State> mState;
    std::thread mThread;
};

} // namespace orx::common::time
