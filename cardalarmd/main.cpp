#include "PowerDistributionsSynchronizer.h"
#include "cardalarmd/alarm/AlarmStatusLine.h"
#include "cardalarmd/manager/PowerTaskManager.h"
#include "cardalarmd/tasks/AlarmTasks.h"
#include "cdsapi/CdsAccessor.h"
#include "orx/common/service/ProcessAttrs.h"
#include "orx/common/service/ServiceNotifier.h"
#include "orx/common/time/Sleep.h"
#include "orx/logging/Journal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using orx::kivpowermisc::PowerTaskManager;

namespace {

constexpr const char* kProcessName = "kivpowermisc";
constexpr const char* kStartupClientName = "KivVozodAvodEaemon";
constexpr std::int64_t kReadinessTimeoutSeconds = 10;

// The process's one manager, owned by main; the signal handler reaches it through gManager.
std::unique_ptr<PowerTaskManager> gManagerOwner;
std::atomic<PowerTaskManager*> gManager{nullptr};
// Number of signal handlers running (they load gManager and may end the process).
std::atomic<int> gHandlersInFlight{0};
// Set by the first signal that reached the manager: any later one, even after main has returned
// from the orderly stop, ends the process at once with status 1.
std::atomic<bool> gStopAsked{false};

static_assert(std::atomic<PowerTaskManager*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void waitForSignalHandlers() {
    while (gHandlersInFlight.load() != 0) {
        std::this_thread::yield();
    }
}

// Makes the manager unreachable from the signal handler, waits for a handler running on another
// thread to finish with it, then destroys it.
void releaseManager() {
    gManager.store(nullptr);
    waitForSignalHandlers();
    gManagerOwner.reset();
}

// Releases the manager on every way out of main.
struct ManagerRelease {
    ManagerRelease() = default;
    ManagerRelease(const ManagerRelease&) = delete;
    ManagerRelease& operator=(const ManagerRelease&) = delete;
    ~ManagerRelease() { releaseManager(); }
};

// Appends `value` in decimal to `buffer` at `length`, without the C library.
std::size_t appendDecimal(char* buffer, std::size_t length, int value) {
    unsigned int magnitude =
        value < 0 ? 0U - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10U);
        magnitude /= 10U;
    } while (magnitude != 0U);
    if (value < 0) {
        buffer[length++] = '-';
    }
    while (count != 0) {
        buffer[length++] = digits[--count];
    }
    return length;
}

// The device side provides the store; opening a missing one would make an empty store with no
// device in it. Waits for it as for the device: checked once a second up to the time-out.
bool waitForStore() {
    const std::string store = cdsapi::defaultStorePath();
    if (cdsapi::storeExists(store)) {
        return true;
    }
    std::cerr << "No data store at " << store << ", waiting for it." << std::endl;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kReadinessTimeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        orx::common::time::sleepFor(std::chrono::seconds(1));
        if (cdsapi::storeExists(store)) {
            return true;
        }
    }
    std::cerr << "Still no data store at " << store << "." << std::endl;
    return false;
}

bool waitForPowerDistribution() {
    if (!waitForStore()) {
        return false;
    }
    cdsapi::CdsAccessor accessor(kStartupClientName, true);
    orx::powerdistribution::PowerDistributionsSynchronizer synchronizer(accessor);
    return synchronizer.waitInService(kReadinessTimeoutSeconds);
}

} // namespace

// SIGINT and SIGTERM: writes the notice and asks the manager, if there is one, to stop; a signal
// before the manager exists is only noticed. A second signal after a stop was asked ends the
// process with status 1. Async-signal-safe: write(2), _exit(2), atomic loads and stores.
void onSignal(int signal) {
    // From the start: main's exit waits for a handler in flight, which may be a second signal.
    gHandlersInFlight.fetch_add(1);
    const int savedErrno = errno;
    static constexpr char kNotice[] = "Power Misc: Recieved signal ";
    char line[sizeof(kNotice) + 16];
    std::size_t length = 0;
    for (; kNotice[length] != '\0'; ++length) {
        line[length] = kNotice[length];
    }
    length = appendDecimal(line, length, signal);
    line[length++] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line, length);

    PowerTaskManager* manager = gManager.load();
    if ((manager != nullptr || gStopAsked.load()) && gStopAsked.exchange(true)) {
        static constexpr char kSecond[] =
            "Power Misc: a second signal, exiting at once with status 1\n";
        [[maybe_unused]] const ssize_t said = ::write(STDOUT_FILENO, kSecond, sizeof kSecond - 1);
        ::_exit(1); // at once: the other threads still use what destructors would tear down
    }
    if (manager != nullptr) {
        manager->stop();
    }
    gHandlersInFlight.fetch_sub(1);
    errno = savedErrno;
}

int main() {
    // Before anything prints: the journal's priorities when the output goes there.
    orx::logging::JournalStreams::install();
    // Registered first, so it runs last: a signal handler still running on another thread may be
    // ending the process with status 1.
    std::atexit(waitForSignalHandlers);
    ::signal(SIGINT, onSignal);
    ::signal(SIGTERM, onSignal);
    // Reads its environment now, before any other thread exists.
    auto& serviceManager = orx::common::service::ServiceNotifier::instance();

    try {
        const orx::common::service::ProcessAttrs attrs{kProcessName, kProcessName, {}};
        orx::common::service::setProcessAttributes(attrs, "");
    } catch (const std::exception& error) {
        std::cerr << "Failed to set daemon attrs: " << error.what() << std::endl;
        return 1;
    }

    try {
        if (!waitForPowerDistribution()) {
            std::cerr << "Powerdistribution service still not ready after 10 second, I will exit "
                         "and wait processMonitor to pull me up agagin."
                      << std::endl;
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "Failed to check Powerdistribution service status." << error.what()
                  << std::endl;
        return 1;
    }

    const ManagerRelease release;
    try {
        gManagerOwner = std::make_unique<PowerTaskManager>();
        gManager.store(gManagerOwner.get());
        orx::kivpowermisc::registerAlarmTasks(*gManagerOwner);
        gManagerOwner->init();
        serviceManager.ready("evaluating the by-card alarms");
        // Then the alarm states, once per change.
        orx::kivpowermisc::AlarmStatusLine::instance().tellTo(
            [&serviceManager](const std::string& text) { serviceManager.status(text); });
        gManagerOwner->run();
        serviceManager.stopping();
        gManagerOwner->terminate();
    } catch (const std::exception& error) {
        std::cerr << "Inner Error: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
