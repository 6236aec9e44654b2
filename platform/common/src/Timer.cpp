#include "orx/common/time/Timer.h"

#include "orx/common/FailureLine.h"

#include <iostream>
#include <stdexcept>
#include <utility>

namespace orx::common::time {

struct Timer::State {
    State(Handler h, std::chrono::milliseconds p, Recurrence r)
        : handler(std::move(h)), period(p), recurrence(r) {}

    Handler handler;
    std::mutex mutex;
    std::condition_variable wake;    // the thread: a setting changed or terminate()
    std::condition_variable settled; // terminate(): a handler call ended
    std::chrono::milliseconds period;
    Recurrence recurrence;
    std::chrono::steady_clock::time_point deadline{};
    bool armed = false;   // a call is due at deadline
    bool running = false; // a handler call is in progress
    bool terminated = false;
    std::thread::id worker;
};

namespace {

void checkPeriod(std::chrono::milliseconds period) {
    if (period.count() <= 0) {
        throw std::invalid_argument("Timer: the period must be positive, not " +
                                    std::to_string(period.count()) + " ms");
    }
}

void report(const std::exception& error) {
    orx::common::reportFailure("Timer handler exception: ", error);
}

} // namespace

Timer::Timer(Handler handler, std::chrono::milliseconds period, Recurrence recurrence) {
    checkPeriod(period);
    mState = std::make_shared<State>(std::move(handler), period, recurrence);
}

Timer::~Timer() {
    terminate();
    if (!mThread.joinable()) {
        return;
    }
    if (mThread.get_id() == std::this_thread::get_id()) {
        // Destroyed from inside the handler: the thread owns a share of the state and ends on
        // its own once the handler returns.
        mThread.detach();
    } else {
        mThread.join();
    }
}

std::mutex& Timer::mutex() {
    return mState->mutex;
}

Timer::State& Timer::checked(const std::unique_lock<std::mutex>& lock) const {
    if (lock.mutex() != &mState->mutex || !lock.owns_lock()) {
        throw std::logic_error("Timer: the lock must hold the timer's mutex");
    }
    return *mState;
}

void Timer::setPeriod(std::chrono::milliseconds period, std::unique_lock<std::mutex>& lock) {
    State& state = checked(lock);
    checkPeriod(period);
    state.period = period;
}

void Timer::setRecurrence(Recurrence recurrence, std::unique_lock<std::mutex>& lock) {
    checked(lock).recurrence = recurrence;
}

void Timer::reload(std::unique_lock<std::mutex>& lock) {
    State& state = checked(lock);
    state.deadline = std::chrono::steady_clock::now() + state.period;
    state.wake.notify_all();
}

void Timer::restartPeriodic(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex());
    setPeriod(period, lock);
    setRecurrence(Periodic, lock);
    reload(lock);
    start(lock);
}

void Timer::skipPeriods(int count) {
    std::unique_lock<std::mutex> lock(mutex());
    State& state = *mState;
    if (!state.armed || state.recurrence != Periodic || count < 1) {
        return;
    }
    state.deadline += count * state.period;
    state.wake.notify_all();
}

void Timer::resumeAtNextPeriod() {
    std::unique_lock<std::mutex> lock(mutex());
    State& state = *mState;
    if (!state.armed || state.recurrence != Periodic) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (state.deadline > now) {
        const auto periodsAhead = (state.deadline - now) / state.period;
        state.deadline -= periodsAhead * state.period;
    }
    state.wake.notify_all();
}

std::chrono::steady_clock::time_point Timer::nextCall() {
    std::unique_lock<std::mutex> lock(mutex());
    return mState->armed ? mState->deadline : std::chrono::steady_clock::time_point::min();
}

void Timer::start(std::unique_lock<std::mutex>& lock) {
    State& state = checked(lock);
    if (state.terminated) {
        return;
    }
    if (!state.armed) {
        state.armed = true;
        state.deadline = std::chrono::steady_clock::now() + state.period;
    }
    if (!mThread.joinable()) {
        mThread = std::thread(&Timer::loop, mState);
        state.worker = mThread.get_id();
    }
    state.wake.notify_all();
}

void Timer::terminate() {
    State& state = *mState;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.terminated = true;
    state.armed = false;
    state.wake.notify_all();
    if (std::this_thread::get_id() == state.worker) {
        return; // inside the handler: the loop sees `terminated` once the handler returns
    }
    state.settled.wait(lock, [&state] { return !state.running; });
}

// Owns a share of the state for the thread's whole life: the Timer may go away while a handler
// runs.
void Timer::loop(std::shared_ptr<State> shared) {
    State& state = *shared;
    std::unique_lock<std::mutex> lock(state.mutex);
    while (!state.terminated) {
        if (!state.armed) {
            state.wake.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < state.deadline) {
            state.wake.wait_until(lock, state.deadline);
            continue;
        }
        if (state.recurrence == Periodic) {
            state.deadline += state.period;
            if (state.deadline <= now) {
                state.deadline = now + state.period; // skip calls missed by an overrun
            }
        } else {
            state.armed = false;
        }
        state.running = true;
        lock.unlock();
        try {
            state.handler();
        } catch (const std::exception& e) {
            report(e);
        } catch (...) {
            report(std::runtime_error("unknown exception"));
        }
        lock.lock();
        state.running = false;
        state.settled.notify_all();
    }
}

} // namespace orx::common::time
