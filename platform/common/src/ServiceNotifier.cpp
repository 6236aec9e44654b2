#include "orx/common/service/ServiceNotifier.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace orx::common::service {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read once, at start
    return value != nullptr ? value : "";
}

std::chrono::microseconds watchdogFromEnvironment() {
    const std::string usec = environment("WATCHDOG_USEC");
    const std::string pid = environment("WATCHDOG_PID");
    // The interval is meant for the main process only; a child that inherited it must not ping.
    if (usec.empty() || (!pid.empty() && std::strtol(pid.c_str(), nullptr, 10) != getpid())) {
        return std::chrono::microseconds::zero();
    }
    return std::chrono::microseconds(std::strtoll(usec.c_str(), nullptr, 10));
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ServiceNotifier& ServiceNotifier::instance() {
    static ServiceNotifier notifier(environment("NOTIFY_SOCKET"), watchdogFromEnvironment());
    return notifier;
}

ServiceNotifier::ServiceNotifier(std::string socketPath, std::chrono::microseconds watchdog)
    : mSocketPath(std::move(socketPath)),
      mWatchdog(watchdog > std::chrono::microseconds::zero() ? watchdog
                                                             : std::chrono::microseconds::zero()),
      mLastPing(std::numeric_limits<std::int64_t>::min()) {}

void ServiceNotifier::ready(const std::string& status) {
    send("READY=1\nSTATUS=" + status);
}

void ServiceNotifier::status(const std::string& status) {
    send("STATUS=" + status);
}

void ServiceNotifier::stopping() {
    send("STOPPING=1");
}

void ServiceNotifier::watchdog() {
    if (!enabled() || mWatchdog == std::chrono::microseconds::zero()) {
        return;
    }
    const std::int64_t now = nowNs();
    const std::int64_t half =
        std::chrono::duration_cast<std::chrono::nanoseconds>(mWatchdog).count() / 2;
    std::int64_t last = mLastPing.load();
    if (last != std::numeric_limits<std::int64_t>::min() && now - last < half) {
        return;
    }
    if (mLastPing.compare_exchange_strong(last, now) && !send("WATCHDOG=1")) {
        // Dropped: the next call tries again rather than half an interval later.
        std::int64_t ours = now;
        mLastPing.compare_exchange_strong(ours, last);
    }
}

bool ServiceNotifier::send(const std::string& message) {
    if (!enabled() || mSocketPath.size() >= sizeof(sockaddr_un::sun_path)) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, mSocketPath.data(), mSocketPath.size());
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0'; // the abstract namespace
    }
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + mSocketPath.size());
    // Never blocking: a manager that stopped reading must not stop the work, or the stop.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        noteOutcome(false, errno); // the service manager's time-outs take over
        return false;
    }
    const bool sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&address), length) >= 0;
    const int error = errno;
    close(fd);
    noteOutcome(sent, error);
    return sent;
}

void ServiceNotifier::noteOutcome(bool sent, int error) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mDropsMutex);
        if (!sent && mDrops.failed()) {
            line = "Notifications to the service manager at " + mSocketPath +
                   " are dropped: " + std::generic_category().message(error) + "\n";
        } else if (sent) {
            if (const std::size_t dropped = mDrops.succeeded(); dropped != 0) {
                line = "Notifications to the service manager at " + mSocketPath +
                       " get through again, " + std::to_string(dropped) + " dropped\n";
            }
        }
    }
    if (!line.empty()) {
        std::cerr << line << std::flush; // one line in one write, beside other threads' lines
    }
}

} // namespace orx::common::service
