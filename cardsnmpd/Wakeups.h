#pragma once

#include "cdsapi/StoreAdmin.h"

namespace cardsnmpd {

// The two descriptors that cardsnmpd adds to net-snmp's select: SIGINT or SIGTERM (a stop,
// through a signalfd) and a commit to the store (an eventfd that the store's callback writes).
// Make it before the store's first object: it blocks the two signals, and every thread that the
// store starts afterwards inherits the mask. It also ignores SIGPIPE. A store watched through it
// must be destroyed first.
class Wakeups {
public:
    Wakeups();
    ~Wakeups();
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;

    // Every commit to the store after this call makes changeFd() readable.
    void watch(cdsapi::StoreAdmin& store);

    int signalFd() const { return mSignalFd; }
    int changeFd() const { return mChangeFd; }

    // Reads what is pending on signalFd(); true when a stop was asked.
    bool takeStop();
    // Reads what is pending on changeFd(); true when the store changed.
    bool takeChange();

private:
    void close();

    int mSignalFd = -1;
    int mChangeFd = -1;
};

} // namespace cardsnmpd
