#include "store/ChangeWait.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace cdsctl {
namespace {

[[noreturn]] void systemError(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::generic_category().message(errno));
}

} // namespace

ChangeWait::ChangeWait() {
    // The signals are taken from a descriptor rather than a handler: blocked here, before the
    // store starts its threads, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        systemError("cannot block signals");
    }
    mSignalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    mChangeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mSignalFd < 0 || mChangeFd < 0) {
        const int error = errno;
        close();
        errno = error;
        systemError("cannot set up the watch");
    }
}

ChangeWait::~ChangeWait() {
    close();
}

void ChangeWait::close() {
    for (int* fd : {&mSignalFd, &mChangeFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void ChangeWait::watch(cdsapi::StoreAdmin& store, cdsapi::StoreTopics topics) {
    store.watch(
        [fd = mChangeFd] {
            const std::uint64_t one = 1;
            // A full counter still wakes the reader; nothing else can go wrong worth reporting.
            [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
        },
        topics);
}

bool ChangeWait::next() {
    return next(std::chrono::milliseconds(-1)) == Wake::Change;
}

ChangeWait::Wake ChangeWait::next(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout.count() < 0;
    const Clock::time_point deadline = Clock::now() + (forever ? Clock::duration() : timeout);
    for (;;) {
        int wait = -1;
        if (!forever) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait =
                static_cast<int>(std::clamp<std::int64_t>(left, 0, std::int64_t{24} * 3600 * 1000));
        }
        pollfd fds[2] = {{mSignalFd, POLLIN, 0}, {mChangeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            systemError("poll");
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return Wake::Signal;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto readBytes = ::read(mChangeFd, &count, sizeof count);
            return Wake::Change;
        }
        if (ready == 0) {
            return Wake::Timeout;
        }
    }
}

} // namespace cdsctl
