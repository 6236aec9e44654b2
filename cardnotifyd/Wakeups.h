#pragma once

#include "cdsapi/StoreAdmin.h"

#include <chrono>
#include <optional>

namespace cardnotifyd {

// Everything cardnotifyd waits for, from two descriptors: a commit to the store (an eventfd that
// the store's callback writes), SIGINT or SIGTERM (a stop), and SIGCHLD (a command ended).
// Make it before the store's first object: it blocks the three signals, and every thread that the
// store starts afterwards inherits the mask. A store watched through it must be destroyed first.
class Wakeups {
public:
    using Clock = std::chrono::steady_clock;

    Wakeups();
    ~Wakeups();
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;

    // Every alarm event committed to the store after this call wakes the next wait and is noted as
    // a change; other commits do not wake the process.
    void watch(cdsapi::StoreAdmin& store);

    // Waits until something happened or `deadline` (none: no limit) has passed; returns at once
    // when something is already pending.
    void wait(std::optional<Clock::time_point> deadline);

    // Whether a stop was asked: stays true.
    bool stopAsked() const { return mStopAsked; }
    // Whether the store changed since the last call.
    bool takeChange();

private:
    void close();

    int mSignalFd = -1;
    int mChangeFd = -1;
    bool mStopAsked = false;
    bool mChanged = false;
};

} // namespace cardnotifyd
