#include "Wakeups.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace cardsnmpd {
namespace {

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

Wakeups::Wakeups() {
    // A write to snmpd's socket just as snmpd goes away must fail with EPIPE, which net-snmp
    // handles as a disconnection, not end the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    const sigset_t signals = stopSignals();
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot block signals");
    }
    mSignalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    mChangeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mSignalFd < 0 || mChangeFd < 0) {
        const int error = errno;
        close();
        throw std::system_error(error, std::generic_category(), "cannot set up the waits");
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
    // The alarm log is all it follows: the traps come from it, and every request is answered
    // from a read of the store at that request.
    store.watch(
        [fd = mChangeFd] {
            const std::uint64_t one = 1;
            // A full counter still wakes the reader; nothing else can go wrong worth reporting.
            [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
        },
        {cdsapi::StoreTopic::AlarmEvents});
}

bool Wakeups::takeStop() {
    bool stop = false;
    signalfd_siginfo info{};
    while (::read(mSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        stop = true; // only SIGINT and SIGTERM come through it
    }
    return stop;
}

bool Wakeups::takeChange() {
    std::uint64_t count = 0;
    return ::read(mChangeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

} // namespace cardsnmpd
