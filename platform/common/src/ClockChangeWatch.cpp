#include "orx/common/time/ClockChangeWatch.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace orx::common::time {

namespace {

// The timer itself only has to outlive the watch between two changes; when it does expire, it is
// armed again. A day keeps the sum far from the end of a 32-bit time_t.
constexpr std::time_t kArmedFor = 86400;

} // namespace

ClockChangeWatch::ClockChangeWatch()
    : mFd(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {
    if (mFd < 0) {
        std::cerr << "no timerfd (" << std::generic_category().message(errno)
                  << "): a change of the clock is seen at the next planned tick" << std::endl;
        return;
    }
    arm();
}

ClockChangeWatch::~ClockChangeWatch() {
    if (mFd >= 0) {
        ::close(mFd);
    }
}

// Kernel timers on CLOCK_REALTIME with TFD_TIMER_CANCEL_ON_SET are cancelled, and their reads fail
// with ECANCELED, when the clock is set discontinuously.
void ClockChangeWatch::arm() {
    itimerspec when{};
    when.it_value.tv_sec = ::time(nullptr) + kArmedFor;
    ::timerfd_settime(mFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

bool ClockChangeWatch::takeChange() {
    if (mFd < 0) {
        return false;
    }
    std::uint64_t expirations = 0;
    const bool set = ::read(mFd, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
    const bool simulated = mSimulated.exchange(false);
    arm();
    return set || simulated;
}

// An absolute expiry long past makes the descriptor readable at once, as a set clock does.
void ClockChangeWatch::simulateSet() {
    if (mFd < 0) {
        return;
    }
    mSimulated.store(true);
    itimerspec now{};
    now.it_value.tv_nsec = 1;
    ::timerfd_settime(mFd, TFD_TIMER_ABSTIME, &now, nullptr);
}

} // namespace orx::common::time
