// watch: one line per change of the store until SIGINT or SIGTERM.
#include "CommandLine.h"
#include "Commands.h"
#include "Errors.h"
#include "StoreDiff.h"
#include "TimeText.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace cdsctl {
namespace {

[[noreturn]] void systemError(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::generic_category().message(errno));
}

class Fd {
public:
    explicit Fd(int fd) : mFd(fd) {}
    ~Fd() {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return mFd; }

private:
    int mFd;
};

void print(const std::string& line) {
    std::cout << formatTime(std::time(nullptr)) << ' ' << line << std::endl;
}

} // namespace

int watchCommand(StoreSession& session, const std::vector<std::string>& args) {
    const CommandLine line(args, {});
    line.expectPositional(0, 0);
    session.requireStore();

    // The signals are taken from a descriptor rather than a handler: blocked here, before the
    // store starts its threads, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        systemError("cannot block signals");
    }
    const Fd signalFd(signalfd(-1, &signals, SFD_CLOEXEC));
    const Fd changeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (signalFd.get() < 0 || changeFd.get() < 0) {
        systemError("cannot set up the watch");
    }

    // Declared after the descriptors: destroyed first, so no callback writes to a closed one.
    cdsapi::StoreAdmin store(session.path());
    // Watch first, then read: a change between the two shows up in the first comparison.
    store.watch([fd = changeFd.get()] {
        const std::uint64_t one = 1;
        // A full counter still wakes the reader; nothing else can go wrong worth reporting.
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    });
    StoreSnapshot snapshot = takeSnapshot(store);
    const auto audit = store.audit();
    std::int64_t lastSeq = audit.empty() ? 0 : audit.back().seq;
    std::cerr << "watching " << store.path() << std::endl;

    for (;;) {
        pollfd fds[2] = {{signalFd.get(), POLLIN, 0}, {changeFd.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            systemError("poll");
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return 0;
        }
        if ((fds[1].revents & POLLIN) == 0) {
            continue;
        }
        std::uint64_t count = 0;
        [[maybe_unused]] const auto readBytes = ::read(changeFd.get(), &count, sizeof count);
        StoreSnapshot next = takeSnapshot(store);
        for (const auto& change : describeChanges(snapshot, next)) {
            print(change);
        }
        snapshot = std::move(next);
        for (const auto& record : store.audit(lastSeq)) {
            print(describeAudit(record));
            lastSeq = record.seq;
        }
    }
}

} // namespace cdsctl
