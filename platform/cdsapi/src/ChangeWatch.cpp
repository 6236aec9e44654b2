#include "ChangeWatch.h"

namespace cdsapi {

ChangeWatch::ChangeWatch(std::string storePath) : Listener(std::move(storePath), "a store watch") {}

void ChangeWatch::add(Callback callback) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!closed()) {
        mCallbacks.push_back(std::make_shared<const Callback>(std::move(callback)));
    }
}

void ChangeWatch::onStoreChanged(StoreReader& /*reader*/, bool dataChanged, bool replaced) {
    if (!dataChanged && !replaced) {
        return;
    }
    std::vector<Call> calls; // destroyed after the lock is released
    std::unique_lock<std::mutex> lock(mMutex);
    for (const auto& callback : mCallbacks) {
        calls.push_back([callback] { (*callback)(); });
    }
    deliver(lock, calls);
}

std::vector<std::shared_ptr<const void>> ChangeWatch::takeCallbacks() {
    std::vector<std::shared_ptr<const void>> callbacks(mCallbacks.begin(), mCallbacks.end());
    mCallbacks.clear();
    return callbacks;
}

} // namespace cdsapi
