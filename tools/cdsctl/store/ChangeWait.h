#pragma once

#include "cdsapi/StoreAdmin.h"

#include <chrono>

namespace cdsctl {

// Waiting for the next change of the store, or for SIGINT or SIGTERM, for the commands that
// follow the store (watch, alarm log --follow). Make it before the store's first object: it
// blocks both signals, and every thread that the store starts afterwards inherits the mask. An
// admin object watched through it must be destroyed before it.
class ChangeWait {
public:
    ChangeWait();
    ~ChangeWait();
    ChangeWait(const ChangeWait&) = delete;
    ChangeWait& operator=(const ChangeWait&) = delete;

    // Every commit of `topics` to the store after this call ends the next wait; the process is
    // not woken by other commits.
    void watch(cdsapi::StoreAdmin& store,
               cdsapi::StoreTopics topics = cdsapi::StoreTopics::everything());
    // Returns true after a change (any number of commits since the last call), false once a
    // signal came.
    bool next();

    enum class Wake { Change, Timeout, Signal };
    // The same with a time limit, for a follower that also acts on time (metrics --follow).
    Wake next(std::chrono::milliseconds timeout);

private:
    void close();

    int mSignalFd = -1;
    int mChangeFd = -1;
};

} // namespace cdsctl
