#include "ChangeWatch.h"

#include "Topics.h"

namespace cdsapi {

ChangeWatch::ChangeWatch(std::string storePath) : Listener(std::move(storePath), "a store watch") {}

void ChangeWatch::add(Callback callback, StoreTopics topics) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!closed()) {
        mCallbacks.push_back(std::make_shared<const Callback>(std::move(callback)));
        mTopics = mTopics ? *mTopics | topics : topics;
    }
}

std::vector<std::string> ChangeWatch::topics() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTopics ? topics::of(*mTopics) : std::vector<std::string>{};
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
