#include "cdsapi/WakeLoop.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace cdsapi {
namespace {

// The longest single poll: a deadline further away is waited for in several.
constexpr std::int64_t kLongestPollMs = std::int64_t{24} * 3600 * 1000;

[[noreturn]] void fail(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

bool isStop(std::uint32_t signo) {
    return signo == SIGINT || signo == SIGTERM;
}

// The descriptor the callbacks write, closed with the last of the loop and its callbacks.
std::shared_ptr<const int> makeChangeFd() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    return std::shared_ptr<const int>(new int(fd), [](const int* owned) {
        ::close(*owned);
        delete owned;
    });
}

} // namespace

WakeLoop::WakeLoop(std::initializer_list<int> moreSignals, const char* setUpFailure) {
    sigset_t signals;
    sigemptyset(&signals);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int signo : {SIGINT, SIGTERM}) {
        sigaddset(&signals, signo);
    }
    for (const int signo : moreSignals) {
        sigaddset(&signals, signo);
        // Taken from the descriptor, never handled: an ignored one inherited from whoever
        // started us would be lost (and an ignored SIGCHLD reaps the children for us).
        ::sigaction(signo, &standard, nullptr);
    }
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0) {
        fail(error, "cannot block signals");
    }
    mSignalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (mSignalFd < 0) {
        fail(errno, setUpFailure);
    }
    mChangeFd = makeChangeFd();
    if (!mChangeFd) {
        const int error = errno;
        ::close(mSignalFd);
        fail(error, setUpFailure);
    }
}

WakeLoop::~WakeLoop() {
    ::close(mSignalFd);
}

int WakeLoop::changeFd() const {
    return *mChangeFd;
}

void WakeLoop::watch(StoreAdmin& store, StoreTopics topics) {
    store.watch(
        [fd = mChangeFd] {
            const std::uint64_t one = 1;
            // A full counter still wakes the reader; nothing else can go wrong worth reporting.
            [[maybe_unused]] const auto written = ::write(*fd, &one, sizeof one);
        },
        topics);
}

bool WakeLoop::takeChange() {
    const bool changed = mChanged;
    mChanged = false;
    return changed;
}

bool WakeLoop::readSignals() {
    bool read = false;
    signalfd_siginfo info{};
    while (::read(mSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        read = true;
        if (isStop(info.ssi_signo)) {
            mStopAsked = true;
            mStopRead = true;
        } else {
            mOtherSignal = true;
        }
    }
    return read;
}

bool WakeLoop::readChange() {
    std::uint64_t count = 0;
    if (::read(*mChangeFd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        return false;
    }
    mChanged = true;
    return true;
}

WakeLoop::Wake WakeLoop::wait(std::optional<Clock::time_point> deadline, int extraFd) {
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<std::int64_t>(left, 0, kLongestPollMs));
        }
        pollfd fds[3] = {{mSignalFd, POLLIN, 0}, {*mChangeFd, POLLIN, 0}, {extraFd, POLLIN, 0}};
        const int ready = ::poll(fds, extraFd >= 0 ? 3 : 2, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            fail(errno, "poll");
        }
        mStopRead = false;
        mOtherSignal = false;
        // Only what poll found readable is read: an idle wake-up costs the poll alone.
        if ((fds[0].revents & POLLIN) != 0) {
            readSignals();
        }
        const bool changed = (fds[1].revents & POLLIN) != 0 && readChange();
        if (mStopRead) {
            return Wake::Stop;
        }
        if (changed) {
            return Wake::Change;
        }
        if (mOtherSignal) {
            return Wake::Signal;
        }
        if (extraFd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return Wake::Ready;
        }
        if (deadline && Clock::now() >= *deadline) {
            return Wake::Deadline;
        }
    }
}

} // namespace cdsapi
