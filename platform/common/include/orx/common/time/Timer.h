#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orx::common::time {

// A periodic (or one-shot) timer that calls its handler on a thread of its own.
//
// Restart sequence, under a std::unique_lock on mutex():
//     setPeriod(period, lock); setRecurrence(Timer::Periodic, lock); reload(lock); start(lock);
// The first handler call comes one period after start(), then one every period.
// A handler's exception is caught and reported on standard error; the timer goes on.
class Timer {
public:
    enum Recurrence : int {
        Periodic = 0, // call again and again until terminate()
        OneShot = 1,  // call once
    };
    using Handler = std::function<void()>;

    Timer(Handler handler, std::chrono::milliseconds period, Recurrence recurrence);
    ~Timer(); // terminates
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    std::mutex& mutex() { return mMutex; }
    void setPeriod(std::chrono::milliseconds period, std::unique_lock<std::mutex>& lock);
    void setRecurrence(Recurrence recurrence, std::unique_lock<std::mutex>& lock);
    // Counts the next period from now.
    void reload(std::unique_lock<std::mutex>& lock);
    // Starts the timer thread if needed; no effect after terminate().
    void start(std::unique_lock<std::mutex>& lock);

    // Called without the lock. Returns when no handler call is running and none will start;
    // called from inside the handler it returns at once and no further call starts.
    void terminate();

private:
    void loop();

    Handler mHandler;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::chrono::milliseconds mPeriod;
    Recurrence mRecurrence;
    std::chrono::steady_clock::time_point mDeadline{};
    bool mStarted = false;
    bool mTerminated = false;
    std::thread mThread;
};

} // namespace orx::common::time
