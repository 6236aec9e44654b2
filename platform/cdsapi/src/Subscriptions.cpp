#include "Subscriptions.h"

#include "StoreFiles.h"
#include "StoreReader.h"
#include "cdsapi/Types.h"

#include <cstdio>
#include <map>

namespace cdsapi {

Subscriptions::Subscriptions(std::string storePath, std::string clientName)
    : Listener(std::move(storePath), "client \"" + clientName + "\"") {}

void Subscriptions::add(const std::string& key, Callback callback, std::int64_t version) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (closed()) {
        return;
    }
    mEntries.push_back({key, std::make_shared<const Callback>(std::move(callback)), version});
}

void Subscriptions::ownWrite(const std::string& key, std::int64_t before, std::int64_t after) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Entry& entry : mEntries) {
        if (entry.key == key && entry.seen == before) {
            entry.seen = after;
        }
    }
}

void Subscriptions::ownWriteFailed(const std::string& key, std::int64_t before,
                                   std::int64_t after) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Entry& entry : mEntries) {
        if (entry.key == key && entry.seen == after) {
            entry.seen = before;
        }
    }
}

void Subscriptions::onStoreChanged(StoreReader& reader, bool /*dataChanged*/) {
    std::map<std::string, std::int64_t> versions;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const Entry& entry : mEntries) {
            versions.emplace(entry.key, 0);
        }
    }
    try {
        for (auto& [key, version] : versions) {
            version = reader.settingsVersion(key);
        }
    } catch (const CdsError& e) {
        // Nothing is lost: the versions are compared again at the next change.
        if (storeExists(storePath())) {
            std::fprintf(stderr, "cdsapi: %s\n", e.what());
        }
        return;
    }
    std::vector<Call> calls; // destroyed after the lock is released
    std::unique_lock<std::mutex> lock(mMutex);
    for (Entry& entry : mEntries) {
        const auto found = versions.find(entry.key);
        if (found != versions.end() && found->second > entry.seen) {
            entry.seen = found->second;
            calls.push_back([callback = entry.callback, key = entry.key] { (*callback)(key); });
        }
    }
    deliver(lock, calls);
}

std::vector<std::shared_ptr<const void>> Subscriptions::takeCallbacks() {
    std::vector<std::shared_ptr<const void>> callbacks;
    for (Entry& entry : mEntries) {
        callbacks.push_back(std::move(entry.callback));
    }
    mEntries.clear();
    return callbacks;
}

} // namespace cdsapi
