#pragma once

#include "orx/common/FaultHistory.h"
#include "orx/common/service/Liveness.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orx::common::service {

// The service manager's notification protocol: datagrams of "NAME=value" lines sent to the
// socket that $NOTIFY_SOCKET names ("@name" for the abstract namespace). Readiness, a status
// line, watchdog pings and the start of a stop. Without the variable (the card's own process
// monitor, a terminal) every call does nothing. Safe from any thread.
//
// A call never waits for the service manager: a datagram that finds its queue full (a manager
// that stopped reading) or no socket to take it is dropped. Drops are told on standard error
// once when they start and once when a datagram gets through again, with their number.
class ServiceNotifier {
public:
    // The process's notifier, from $NOTIFY_SOCKET, $WATCHDOG_USEC and $WATCHDOG_PID as they are
    // at its first use (first thing in main, before other threads read the environment).
    static ServiceNotifier& instance();

    // The longest watchdog interval kept; a longer one is clamped to it. Pinging more often than
    // asked is harmless (the manager only acts on a missing ping), while the interval in
    // nanoseconds, or a ping time plus the interval, would overflow near the largest count that
    // WATCHDOG_USEC can hold and turn into a short interval.
    static constexpr std::chrono::microseconds kMaxWatchdog{std::chrono::hours(24)};

    // The interval that WATCHDOG_USEC (in microseconds) and WATCHDOG_PID ask of process `self`;
    // either text empty when its variable is unset. Zero when no pings are asked of `self`: no
    // interval, an interval of 0, or WATCHDOG_PID naming another process (a child that inherited
    // the variables). Clamped to kMaxWatchdog. nullopt when a text is not a decimal number
    // (a sign, a space, a unit): the caller tells it, and sends no pings.
    static std::optional<std::chrono::microseconds>
    watchdogRequest(std::string_view usec, std::string_view pid, pid_t self);

    // `socketPath` empty: disabled. `watchdog` zero or less: no pings asked for; clamped to
    // kMaxWatchdog. `livenessPath` empty: no sign of life (see Liveness.h).
    ServiceNotifier(std::string socketPath, std::chrono::microseconds watchdog,
                    std::string livenessPath = {});
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool enabled() const { return !mSocketPath.empty(); }
    // The watchdog interval the service manager asked for; zero when none.
    std::chrono::microseconds watchdogInterval() const { return mWatchdog; }
    // How often watchdog() must be called for the process's sign of life to stay fresh; zero
    // when it keeps none.
    std::chrono::microseconds beatInterval() const;

    void ready(const std::string& status);
    void status(const std::string& status);
    void stopping();
    // Pings the watchdog, at most once per half its interval, so that a caller on a fast tick
    // costs one clock read; nothing when no watchdog was asked for. Beats the process's sign of
    // life too (instance(): "<runtime folder>/<program>.alive", where the runtime folder exists
    // at the first use). Call it from the thread that does the work: a stuck or dead worker then
    // stops the pings and the beats.
    void watchdog();

private:
    static int openSocket();
    // True when the datagram was queued.
    bool send(const std::string& message);
    void noteOutcome(bool sent, int error);

    const std::string mSocketPath;
    const std::chrono::microseconds mWatchdog;
    // Steady-clock time of the last ping in nanoseconds; the minimum before the first.
    std::atomic<std::int64_t> mLastPing;
    std::mutex mDropsMutex;
    orx::common::FaultHistory mDrops;
    const bool mKeepsLiveness;
    LivenessBeat mLiveness;
    // The socket every message goes out on, made once (a socket per message when it could not).
    const int mFd;
};

} // namespace orx::common::service
