#include "orx/common/service/ServiceNotifier.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace orx::common::service {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read once, at start
    return value != nullptr ? value : "";
}

// Decimal digits only, at least one; a number past the largest std::uint64_t reads as that.
std::optional<std::uint64_t> parseDecimal(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (kMax - digit) / 10U ? kMax : value * 10U + digit;
    }
    return value;
}

std::chrono::microseconds watchdogFromEnvironment() {
    const std::string usec = environment("WATCHDOG_USEC");
    const std::string pid = environment("WATCHDOG_PID");
    const auto request = ServiceNotifier::watchdogRequest(usec, pid, getpid());
    if (!request) {
        std::cerr << "WATCHDOG_USEC=\"" << usec << "\" WATCHDOG_PID=\"" << pid
                  << "\" is not a watchdog request (decimal numbers expected): no watchdog pings"
                  << std::endl;
        return std::chrono::microseconds::zero();
    }
    return *request;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A sign of life only where the runtime folder is made for it (by the service manager, or by
// whoever runs the daemon by hand): elsewhere readers say they cannot tell, and the work loop
// keeps its own pace.
std::string livenessPathIfKept() {
    struct stat folder {};
    const bool runtime = stat(runtimeFolder().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    return runtime ? livenessPath(program_invocation_short_name) : "";
}

} // namespace

ServiceNotifier& ServiceNotifier::instance() {
    static ServiceNotifier notifier(environment("NOTIFY_SOCKET"), watchdogFromEnvironment(),
                                    livenessPathIfKept());
    return notifier;
}

std::optional<std::chrono::microseconds>
ServiceNotifier::watchdogRequest(std::string_view usec, std::string_view pid, pid_t self) {
    if (usec.empty()) {
        return std::chrono::microseconds::zero();
    }
    const auto interval = parseDecimal(usec);
    const auto target = pid.empty() ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(self))
                                    : parseDecimal(pid);
    if (!interval || !target) {
        return std::nullopt;
    }
    // The interval is meant for the main process only; a child that inherited it must not ping.
    if (*target != static_cast<std::uint64_t>(self)) {
        return std::chrono::microseconds::zero();
    }
    const auto longest = static_cast<std::uint64_t>(kMaxWatchdog.count());
    return std::chrono::microseconds(static_cast<std::int64_t>(std::min(*interval, longest)));
}

ServiceNotifier::ServiceNotifier(std::string socketPath, std::chrono::microseconds watchdog,
                                 std::string livenessPath)
    : mSocketPath(std::move(socketPath)),
      mWatchdog(std::clamp(watchdog, std::chrono::microseconds::zero(), kMaxWatchdog)),
      mLastPing(std::numeric_limits<std::int64_t>::min()), mKeepsLiveness(!livenessPath.empty()),
      mLiveness(std::move(livenessPath)), mFd(mSocketPath.empty() ? -1 : openSocket()) {}

std::chrono::microseconds ServiceNotifier::beatInterval() const {
    return mKeepsLiveness ? std::chrono::microseconds(kBeatInterval)
                          : std::chrono::microseconds::zero();
}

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
    mLiveness.beat();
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

ServiceNotifier::~ServiceNotifier() {
    if (mFd >= 0) {
        close(mFd);
    }
}

int ServiceNotifier::openSocket() {
    // Never blocking: a manager that stopped reading must not stop the work, or the stop.
    return socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    // The socket made at the start, else one for this message alone.
    const int fd = mFd >= 0 ? mFd : openSocket();
    if (fd < 0) {
        noteOutcome(false, errno); // the service manager's time-outs take over
        return false;
    }
    const bool sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&address), length) >= 0;
    const int error = errno;
    if (fd != mFd) {
        close(fd);
    }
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
