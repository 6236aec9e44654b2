#pragma once

#include "orx/common/FaultHistory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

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

    // `socketPath` empty: disabled. `watchdog` zero: no pings asked for.
    ServiceNotifier(std::string socketPath, std::chrono::microseconds watchdog);
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool enabled() const { return !mSocketPath.empty(); }
    // The watchdog interval the service manager asked for; zero when none.
    std::chrono::microseconds watchdogInterval() const { return mWatchdog; }

    void ready(const std::string& status);
    void status(const std::string& status);
    void stopping();
    // Pings the watchdog, at most once per half its interval, so that a caller on a fast tick
    // costs one clock read; nothing when no watchdog was asked for. Call it from the thread
    // that does the work: a stuck or dead worker then stops the pings.
    void watchdog();

private:
    // True when the datagram was queued.
    bool send(const std::string& message);
    void noteOutcome(bool sent, int error);

    const std::string mSocketPath;
    const std::chrono::microseconds mWatchdog;
    // Steady-clock time of the last ping in nanoseconds; the minimum before the first.
    std::atomic<std::int64_t> mLastPing;
    std::mutex mDropsMutex;
    orx::common::FaultHistory mDrops;
};

} // namespace orx::common::service
