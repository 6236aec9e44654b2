#include "Wakeups.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace cardnotifyd {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sigset_t takenSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    return signals;
}

} // namespace

Wakeups::Wakeups() {
    // An ignored SIGCHLD (inherited from whoever started us) would reap the commands for us and
    // leave no status to read.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGCHLD, &standard, nullptr);
    const sigset_t signals = takenSignals();
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        fail("cannot block signals");
    }
    mSignalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    mChangeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mSignalFd < 0 || mChangeFd < 0) {
        const int error = errno;
        close();
        errno = error;
        fail("cannot set up the waits");
    }
}

Wakeups::~Wakeups() {
    close();
}

void Wakeups::close() {
    for (int* fd : {&mSignalFd, &mChangeFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void Wakeups::watch(cdsapi::StoreAdmin& store) {
    // The alarm log is all it follows (device names are read afresh with each batch).
    store.watch(
        [fd = mChangeFd] {
            const std::uint64_t one = 1;
            // A full counter still wakes the reader; nothing else can go wrong worth reporting.
            [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
        },
        {cdsapi::StoreTopic::AlarmEvents});
}

bool Wakeups::takeChange() {
    const bool changed = mChanged;
    mChanged = false;
    return changed;
}

void Wakeups::wait(std::optional<Clock::time_point> deadline) {
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeoutMs = static_cast<int>(
                std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 60000)));
        }
        pollfd fds[2] = {{mSignalFd, POLLIN, 0}, {mChangeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            fail("poll");
        }
        bool woken = false;
        signalfd_siginfo info{};
        while (::read(mSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            woken = true;
            if (info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) {
                mStopAsked = true;
            }
        }
        std::uint64_t count = 0;
        if (::read(mChangeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
            woken = true;
            mChanged = true;
        }
        if (woken || (deadline && Clock::now() >= *deadline)) {
            return;
        }
    }
}

} // namespace cardnotifyd
