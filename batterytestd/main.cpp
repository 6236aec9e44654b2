#include "batterytestd/manager/ScheduleServiceManager.h"
#include "cdsapi/Types.h"

#include "orx/common/service/ProcessAttrs.h"
#include "orx/common/service/ServiceNotifier.h"
#include "orx/logging/Journal.h"
#include "orx/logging/Logger.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

using orx::kivscheduleservice::ScheduleServiceManager;

namespace {

constexpr const char* kDaemonName = "kiv-schedule";

// The process-wide manager: installed by main before it runs, cleared after it stopped. The
// signal thread calls into it under the mutex, so it is never destroyed under that call.
std::unique_ptr<ScheduleServiceManager> gScheduleServiceManager;
std::mutex gScheduleServiceManagerMutex;

void installManager(std::unique_ptr<ScheduleServiceManager> manager) {
    std::lock_guard<std::mutex> lock(gScheduleServiceManagerMutex);
    gScheduleServiceManager = std::move(manager);
}

void clearManager() {
    std::unique_ptr<ScheduleServiceManager> manager;
    {
        std::lock_guard<std::mutex> lock(gScheduleServiceManagerMutex);
        manager = std::move(gScheduleServiceManager);
    }
    manager.reset();
}

bool hasManager() {
    std::lock_guard<std::mutex> lock(gScheduleServiceManagerMutex);
    return gScheduleServiceManager != nullptr;
}

// The orderly stop: waits for a running pass, which store calls that wait for a lock can hold for
// seconds. main clears the manager only after this has let go of the mutex.
void terminateManager() {
    std::lock_guard<std::mutex> lock(gScheduleServiceManagerMutex);
    if (gScheduleServiceManager) {
        gScheduleServiceManager->terminate();
    }
}

bool anyPending(const sigset_t& signals) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) {
        return false;
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        if (sigismember(&signals, signal) == 1 && sigismember(&pending, signal) == 1) {
            return true;
        }
    }
    return false;
}

// A second SIGINT or SIGTERM at any time before the process has ended, even once main has
// returned from the orderly stop, ends it with status 1. The signal thread handles each signal
// under gSignalMutex and never lets go of it for a second one; the process's last exit handler
// takes the mutex, so main's exit with status 0 waits for a signal in hand and for one waiting.
std::mutex gSignalMutex;
sigset_t gStopSignals;
std::atomic<bool> gStopRequested{false};

void waitForASecondSignalInHand() {
    const std::lock_guard<std::mutex> lock(gSignalMutex);
    if (gStopRequested.load() && anyPending(gStopSignals)) {
        for (;;) {
            pause(); // the signal thread takes it and ends the process with status 1
        }
    }
}

[[noreturn]] void signalLoop(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) {
            continue;
        }
        const std::lock_guard<std::mutex> handling(gSignalMutex);
        // Only this thread calls strsignal.
        std::cerr << "Signal handling thread got signal " << strsignal(signal) // NOLINT
                  << std::endl;
        if (gStopRequested.load()) {
            std::cerr << "It is a second attempt to interrupt, we have to kill ourself :( \n"
                      << std::flush;
            // At once: the other threads still use what destructors would tear down.
            _exit(1);
        }
        // A signal before the manager exists is only reported; the next one counts as the first.
        if (hasManager()) {
            gStopRequested.store(true);
            // A second signal that is already waiting is taken before the orderly stop starts,
            // which could otherwise finish first and end the process with status 0.
            if (anyPending(signals)) {
                continue;
            }
            orx::common::service::ServiceNotifier::instance().stopping();
            // On a thread of its own, so that this one goes back to sigwait and a second signal
            // ends the process at once even while the stop waits for a pass.
            std::thread(terminateManager).detach();
        }
    }
}

// Must run before any other thread exists, so that every thread inherits the blocked signals
// and only the signal thread receives them.
void set_signal_handling() {
    sigemptyset(&gStopSignals);
    sigaddset(&gStopSignals, SIGINT);
    sigaddset(&gStopSignals, SIGTERM);
    const int error = pthread_sigmask(SIG_BLOCK, &gStopSignals, nullptr);
    if (error != 0) {
        std::cerr << "pthread_sigmask error: " << error << std::endl;
    }
    std::thread(signalLoop, gStopSignals).detach();
}

} // namespace

int main(int /*argc*/, char** /*argv*/) {
    // The first exit handler registered runs last.
    std::atexit(waitForASecondSignalInHand);
    // Before anything prints: the journal's priorities when the output goes there.
    orx::logging::JournalStreams::install();
    set_signal_handling();
    // Reads its environment now, at the start.
    orx::common::service::ServiceNotifier::instance();
    try {
        orx::common::service::ProcessAttrs attrs{kDaemonName, kDaemonName, {}};
        orx::common::service::setProcessAttributes(attrs, "");
        // The device side provides the store; opening a missing one would make an empty store
        // with no device in it. The process monitor starts us again.
        const std::string store = cdsapi::defaultStorePath();
        if (!cdsapi::storeExists(store)) {
            throw std::runtime_error("no data store at " + store);
        }
        installManager(std::make_unique<ScheduleServiceManager>());
        gScheduleServiceManager->run();
        clearManager();
    } catch (const std::exception& e) {
        auto logger = orx::logging::getLogger(kDaemonName);
        ORX_LOG_ERROR(logger, "Error exception: {0}", e.what());
        clearManager();
        return 1;
    }
    return 0;
}
