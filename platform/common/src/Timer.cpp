#include "orx/common/time/Timer.h"

#include "orx/common/FailureLine.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace orx::common::time {

// The thread sleeps in ppoll() on an eventfd that a change of the settings writes while it
// sleeps: one system call per period, where a timed wait on a condition variable takes two and
// more of the C library's own work (a wake-up every second or two is most of an idle daemon's
// CPU). Without an eventfd (no descriptor left) it waits on `wake` instead.
struct Timer::State {
    State(Handler h, std::chrono::milliseconds p, Recurrence r)
        : handler(std::move(h)), period(p), recurrence(r),
          wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Wakes the thread if it sleeps; under the lock.
    void notify();
    // Sleeps until `until` (nullptr: until notified), the lock released meanwhile. May return
    // early; the caller looks at the state again.
    void sleep(std::unique_lock<std::mutex>& lock,
               const std::chrono::steady_clock::time_point* until);

    Handler handler;
    std::mutex mutex;
    std::condition_variable wake;    // the thread without an eventfd: a setting changed
    std::condition_variable settled; // terminate(): a handler call ended
    std::chrono::milliseconds period;
    Recurrence recurrence;
    std::chrono::steady_clock::time_point deadline{};
    bool armed = false;   // a call is due at deadline
    bool running = false; // a handler call is in progress
    bool terminated = false;
    bool sleeping = false; // the thread is in sleep() with the lock released
    std::thread::id worker;
    int wakeFd;
};

void Timer::State::notify() {
    if (wakeFd < 0) {
        wake.notify_all();
    } else if (sleeping) {
        const int savedErrno = errno;
        const std::uint64_t one = 1;
        // Cannot fail short of a bug: the counter is far from full, as the thread reads it.
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
        errno = savedErrno;
    }
}

void Timer::State::sleep(std::unique_lock<std::mutex>& lock,
                         const std::chrono::steady_clock::time_point* until) {
    if (wakeFd < 0) {
        if (until != nullptr) {
            wake.wait_until(lock, *until);
        } else {
            wake.wait(lock);
        }
        return;
    }
    timespec left{};
    if (until != nullptr) {
        const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(
            *until - std::chrono::steady_clock::now());
        if (rest.count() <= 0) {
            return;
        }
        left.tv_sec = static_cast<time_t>(rest.count() / 1000000000);
        left.tv_nsec = static_cast<long>(rest.count() % 1000000000);
    }
    sleeping = true;
    lock.unlock();
    pollfd woken{wakeFd, POLLIN, 0};
    // steady_clock is CLOCK_MONOTONIC, ppoll's clock. A signal only cuts the sleep short.
    const int ready = ::ppoll(&woken, 1, until != nullptr ? &left : nullptr, nullptr);
    if (ready > 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
    }
    lock.lock();
    sleeping = false;
}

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
    state.notify();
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
    state.notify();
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
    state.notify();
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
    state.notify();
}

void Timer::terminate() {
    State& state = *mState;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.terminated = true;
    state.armed = false;
    state.notify();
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
            state.sleep(lock, nullptr);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < state.deadline) {
            const auto until = state.deadline;
            state.sleep(lock, &until);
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
