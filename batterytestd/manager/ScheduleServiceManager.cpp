#include "batterytestd/manager/ScheduleServiceManager.h"

#include "batterytestd/manager/ScheduleServiceBase.h"
#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"

#include "cdsapi/CdsAccessor.h"
#include "orx/common/Uuid.h"
#include "orx/common/service/ServiceNotifier.h"
#include "orx/common/time/Timer.h"
#include "orx/logging/Journal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <vector>

namespace orx::kivscheduleservice {
namespace {

constexpr const char* kClientName = "KIV Schedule Daemon";
constexpr std::chrono::milliseconds kInitialPeriod{1000};
constexpr std::chrono::milliseconds kPassPeriod{15000};
constexpr cdsapi::DeviceId kIdentityDeviceId = 1;
constexpr const char* kStoreName = "kivscheduleservice";

} // namespace

class ScheduleServiceManager::Impl {
public:
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void run();
    void terminate();

private:
    void onTimer();
    // Tells the service manager the services' state when it differs from what it last told.
    void tellState();

    // Destroyed in reverse: the client first (no more notifications), the timer, the services.
    std::vector<std::shared_ptr<ScheduleServiceBase>> mServices;
    orx::common::time::Timer mTimer;
    cdsapi::CdsAccessor mCdsAccessor;
    std::atomic<bool> mRunning{false};
    // Set as the last step of terminate(): run() may return and the owner destroy everything.
    bool mTerminated = false;
    std::mutex mStateMutex;
    std::condition_variable mStateChanged;
    // The status line last sent after a pass (timer thread only); the readiness text before.
    std::string mToldState;
};

ScheduleServiceManager::Impl::Impl()
    : mTimer(std::bind(&Impl::onTimer, this), kInitialPeriod, orx::common::time::Timer::Periodic),
      mCdsAccessor(kClientName, true) {
    const orx::common::Uuid deviceUuid = mCdsAccessor.inBand().getDeviceUuid(kIdentityDeviceId);
    const orx::common::Uuid storeId(deviceUuid, kStoreName);
    auto db = std::make_unique<ScheduledBatteryTestCdsDb>(&mCdsAccessor, storeId);
    mServices.push_back(std::make_shared<ScheduleServiceBatteryTest>(std::move(db)));
}

ScheduleServiceManager::Impl::~Impl() {
    // No pass may run on into a client that is already gone, even when terminate() never came.
    mTimer.terminate();
}

void ScheduleServiceManager::Impl::run() {
    std::cout << "ScheduleServiceManager run." << std::endl;
    mRunning = true;
    mTimer.restartPeriodic(kPassPeriod); // no effect once terminate() has stopped the timer
    orx::common::service::ServiceNotifier::instance().ready(
        "battery-test schedules checked every 15 s");
    std::unique_lock<std::mutex> lock(mStateMutex);
    // Asleep until terminate() has finished: nothing else ends the run.
    mStateChanged.wait(lock, [this] { return mTerminated; });
    lock.unlock();
    std::cout << "ScheduleServiceManager stopped." << std::endl;
}

void ScheduleServiceManager::Impl::terminate() {
    std::cout << "ScheduleServiceManager terminate in." << std::endl;
    mTimer.terminate();
    for (const auto& service : mServices) {
        service->terminate();
    }
    mRunning = false;
    std::lock_guard<std::mutex> lock(mStateMutex);
    mTerminated = true;
    mStateChanged.notify_all();
}

void ScheduleServiceManager::Impl::onTimer() {
    // Every 15 s: a routine line, kept by the journal only when debug lines are asked for.
    orx::logging::debugOut() << "Timer on.." << std::endl;
    for (const auto& service : mServices) {
        if (service) {
            service->exec();
        }
    }
    tellState();
    // From the pass's own thread: a pass that hangs, or a dead timer thread, stops the pings.
    orx::common::service::ServiceNotifier::instance().watchdog();
}

void ScheduleServiceManager::Impl::tellState() {
    std::string state;
    for (const auto& service : mServices) {
        const std::string text = service ? service->statusText() : std::string();
        if (!text.empty()) {
            state += (state.empty() ? "" : "; ") + text;
        }
    }
    // Once per change, not once per pass: the manager keeps the last line it was sent.
    if (!state.empty() && state != mToldState) {
        orx::common::service::ServiceNotifier::instance().status(state);
        mToldState = state;
    }
}

ScheduleServiceManager::ScheduleServiceManager() = default;

ScheduleServiceManager::~ScheduleServiceManager() = default;

void ScheduleServiceManager::run() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A stop asked for before the start leaves nothing to build.
        if (mImpl || mStopRequested) {
            return;
        }
    }
    auto impl = std::make_unique<Impl>();
    bool stopEarly = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mImpl = std::move(impl);
        stopEarly = mStopRequested;
    }
    // A stop that came while we were building found no Impl to stop; it is ours to do. Otherwise
    // terminate() has seen the Impl and stops it itself.
    if (stopEarly) {
        mImpl->terminate();
    }
    mImpl->run();
}

void ScheduleServiceManager::terminate() {
    Impl* impl = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopRequested) {
            return;
        }
        mStopRequested = true;
        impl = mImpl.get();
    }
    if (impl != nullptr) {
        impl->terminate();
    }
}

} // namespace orx::kivscheduleservice
