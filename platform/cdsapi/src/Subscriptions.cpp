#include "Subscriptions.h"

#include "Diagnostic.h"
#include "StoreFiles.h"
#include "StoreReader.h"
#include "Topics.h"
#include "cdsapi/Types.h"

#include <algorithm>
#include <map>

namespace cdsapi {

Subscriptions::Subscriptions(std::string storePath, std::string clientName)
    : Listener(std::move(storePath), "client \"" + clientName + "\"") {}

void Subscriptions::add(const std::string& key, Callback callback, std::int64_t version,
                        std::string generation, std::optional<FileIdentity> file) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (closed()) {
        return;
    }
    mEntries.push_back({key,
                        std::make_shared<const Callback>(std::move(callback)),
                        version,
                        std::move(generation),
                        file,
                        {}});
}

void Subscriptions::ownWrite(const std::string& key, std::int64_t before, std::int64_t after) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Entry& entry : mEntries) {
        if (entry.key == key && entry.seen == before) {
            entry.seen = after;
            entry.ownBefore.push_back(before);
        }
    }
}

void Subscriptions::ownWriteFailed(const std::string& key, std::int64_t before,
                                   std::int64_t after) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Entry& entry : mEntries) {
        if (entry.key == key && entry.seen == after) {
            entry.seen = before;
            if (!entry.ownBefore.empty() && entry.ownBefore.back() == before) {
                entry.ownBefore.pop_back();
            }
        }
    }
}

void Subscriptions::onStoreChanged(StoreReader& reader, bool /*dataChanged*/, bool replaced) {
    std::map<std::string, std::int64_t> versions;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReplacedPending = mReplacedPending || replaced;
        for (const Entry& entry : mEntries) {
            versions.emplace(entry.key, 0);
        }
    }
    std::string generation;
    try {
        generation = reader.generation();
        for (auto& [key, version] : versions) {
            version = reader.settingsVersion(key);
        }
    } catch (const CdsError& e) {
        // Nothing is lost: the versions are compared again at the next change. A lasting fault
        // (a damaged page) is told once, not at every commit.
        std::lock_guard<std::mutex> lock(mMutex);
        if (mReadFailures++ == 0 && storeExists(storePath())) {
            diagnostic(std::string(e.what()) + " (" + owner() + "; told once while it lasts)");
        }
        return;
    }
    std::vector<Call> calls; // destroyed after the lock is released
    std::unique_lock<std::mutex> lock(mMutex);
    if (mReadFailures != 0) {
        diagnostic(owner() + " reads the store again after " + std::to_string(mReadFailures) +
                   " failed reads");
        mReadFailures = 0;
    }
    const bool everything = mReplacedPending;
    mReplacedPending = false;
    const std::optional<FileIdentity>& file = reader.identity();
    for (Entry& entry : mEntries) {
        const auto found = versions.find(entry.key);
        if (found == versions.end()) {
            continue;
        }
        const std::int64_t version = found->second;
        if (version == entry.seen) {
            entry.ownBefore.clear(); // our own writes are visible to this thread now
        }
        // A read that began before one of our own writes committed sees a version before it.
        const bool stale = std::find(entry.ownBefore.begin(), entry.ownBefore.end(), version) !=
                           entry.ownBefore.end();
        // Another file at the path than the one the subscriber read (replaced before this thread
        // took the subscription up, so that no replacement was seen here).
        const bool otherFile = file && entry.file && *file != *entry.file;
        if (everything || otherFile || generation != entry.generation ||
            (version != entry.seen && !stale)) {
            entry.seen = version;
            entry.generation = generation;
            entry.file = file;
            entry.ownBefore.clear();
            calls.push_back([callback = entry.callback, key = entry.key] { (*callback)(key); });
        }
    }
    deliver(lock, calls);
}

std::vector<std::string> Subscriptions::topics() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> names;
    for (const Entry& entry : mEntries) {
        std::string name = topics::settingsRecord(entry.key);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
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
