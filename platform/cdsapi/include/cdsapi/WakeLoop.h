#pragma once

#include "cdsapi/StoreAdmin.h"
#include "cdsapi/StoreTopics.h"

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace cdsapi {

// What a process that follows the store waits for, from two descriptors: SIGINT or SIGTERM (a
// stop) and the program's other signals (a signalfd), and a commit of the topics it watches (an
// eventfd that the store's callback writes); beside them a deadline, and a descriptor of a
// library that brings its own (a socket). A library that runs its own select instead takes
// signalFd() and changeFd() into it and calls readSignals() or readChange() when one is readable.
//
// Make it before the store's first object: it blocks the signals it takes, and every thread that
// the store starts afterwards inherits the mask. The program's other signals have their default
// action again (an ignored SIGCHLD would reap a program's children for it). The stores it watches
// may outlive it: their callbacks keep the eventfd open.
class WakeLoop {
public:
    using Clock = std::chrono::steady_clock;

    // What ended a wait, the first of these that holds: a stop signal came, a watched topic was
    // committed, another signal of `moreSignals` came, the extra descriptor is readable, the
    // deadline has passed.
    enum class Wake { Stop, Change, Signal, Ready, Deadline };

    // Takes SIGINT, SIGTERM and `moreSignals`. Throws std::system_error ("cannot block signals",
    // `setUpFailure`) when the signals or the descriptors cannot be had.
    explicit WakeLoop(std::initializer_list<int> moreSignals = {},
                      const char* setUpFailure = "cannot set up the waits");
    ~WakeLoop();
    WakeLoop(const WakeLoop&) = delete;
    WakeLoop& operator=(const WakeLoop&) = delete;

    // Every commit of `topics` to `store` after this call ends the next wait and is noted as a
    // change; other commits do not wake the process. Several stores (or calls) may share the loop.
    void watch(StoreAdmin& store, StoreTopics topics);

    // Waits until one of Wake's happens (none: no deadline; `extraFd` -1: none) and returns it;
    // returns at once when one is already pending. A stop asked before does not end the wait:
    // only what comes during it.
    Wake wait(std::optional<Clock::time_point> deadline, int extraFd = -1);

    // Whether a stop was asked: stays true.
    bool stopAsked() const { return mStopAsked; }
    // Whether a watched topic was committed since the last call.
    bool takeChange();

    // For a library's own select: the two descriptors, and the reads that note what each holds
    // (a stop in stopAsked(), a change in takeChange()); each reads its descriptor only.
    int signalFd() const { return mSignalFd; }
    int changeFd() const;
    // True when it read a signal (a stop or another).
    bool readSignals();
    // True when it read a change.
    bool readChange();

private:
    int mSignalFd = -1;
    // Shared with the callbacks of the watched stores, which may outlive the loop.
    std::shared_ptr<const int> mChangeFd;
    bool mStopAsked = false;
    bool mChanged = false;
    // What the last wait read besides a change.
    bool mStopRead = false;
    bool mOtherSignal = false;
};

} // namespace cdsapi
