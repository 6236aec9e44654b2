#include "Listener.h"

#include "Diagnostic.h"
#include "NotificationThread.h"

#include <exception>

namespace cdsapi {

Listener::Listener(std::string storePath, std::string owner)
    : mStorePath(std::move(storePath)), mOwner(std::move(owner)) {}

Listener::~Listener() = default;

void Listener::close() {
    std::vector<std::shared_ptr<const void>> callbacks;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mClosed.exchange(true)) {
            return;
        }
        if (!notificationThread::current()) {
            mIdle.wait(lock, [this] { return !mDelivering; });
        }
        callbacks = takeCallbacks();
    }
    // `callbacks` goes here, outside the lock: destroying what they captured may take locks.
    if (mHanded.load()) {
        notificationThread::wake();
    }
}

void Listener::deliver(std::unique_lock<std::mutex>& lock, const std::vector<Call>& calls) {
    if (calls.empty() || closed()) {
        return;
    }
    mDelivering = true;
    lock.unlock();
    for (const Call& call : calls) {
        if (closed()) {
            break;
        }
        try {
            call();
        } catch (const std::exception& e) {
            // The notification thread serves every accessor of the process: it must go on.
            diagnostic("a change callback of " + mOwner + " failed: " + e.what());
        } catch (...) {
            diagnostic("a change callback of " + mOwner + " failed");
        }
    }
    lock.lock();
    mDelivering = false;
    mIdle.notify_all();
}

} // namespace cdsapi
