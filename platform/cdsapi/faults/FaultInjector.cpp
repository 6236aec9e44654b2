#include "cdsapi/testing/FaultInjector.h"

#include "FaultInjection.h"
#include "cdsapi/Types.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace cdsapi::testing {
namespace {

using Key = std::pair<std::string, std::string>;

struct Faults {
    std::mutex mutex;
    std::map<Key, FaultMode> active;
    std::map<Key, std::function<void()>> actions;
    std::map<Key, std::size_t> hits;
    std::shared_ptr<const std::function<void(const std::string&, const std::string&)>> each;
};

Faults& faults() {
    static Faults instance;
    return instance;
}

// Finds the fault for the call, the exact name first; counts and consumes it. True to fail.
bool takeFault(const std::string& operation, const std::string& name, Key& matched) {
    Faults& all = faults();
    const std::lock_guard<std::mutex> lock(all.mutex);
    for (const Key& key : {Key(operation, name), Key(operation, "*")}) {
        const auto found = all.active.find(key);
        if (found == all.active.end()) {
            continue;
        }
        ++all.hits[key];
        if (found->second == FaultMode::Once) {
            all.active.erase(found);
        }
        matched = key;
        return true;
    }
    return false;
}

std::function<void()> takeAction(const std::string& operation, const std::string& name) {
    Faults& all = faults();
    const std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.actions.find(Key(operation, name));
    if (found == all.actions.end()) {
        return nullptr;
    }
    std::function<void()> action = std::move(found->second);
    all.actions.erase(found);
    return action;
}

void hook(const char* operation, const std::string& name) {
    std::shared_ptr<const std::function<void(const std::string&, const std::string&)>> each;
    {
        Faults& all = faults();
        const std::lock_guard<std::mutex> lock(all.mutex);
        each = all.each;
    }
    if (each) {
        (*each)(operation, name); // without the lock, as the actions below
    }
    if (const auto action = takeAction(operation, name)) {
        action(); // without the lock: the action may call the store, and reach this hook again
        return;
    }
    Key matched;
    if (takeFault(operation, name, matched)) {
        throw CdsError(std::string(operation) + ": injected fault on \"" + name + "\"");
    }
}

} // namespace

void injectFault(const std::string& operation, const std::string& name, FaultMode mode) {
    {
        Faults& all = faults();
        const std::lock_guard<std::mutex> lock(all.mutex);
        all.active[Key(operation, name)] = mode;
    }
    detail::setFaultHook(&hook);
}

void runAt(const std::string& operation, const std::string& name, std::function<void()> action) {
    {
        Faults& all = faults();
        const std::lock_guard<std::mutex> lock(all.mutex);
        all.actions[Key(operation, name)] = std::move(action);
    }
    detail::setFaultHook(&hook);
}

void onEachPoint(
    std::function<void(const std::string& operation, const std::string& name)> action) {
    {
        Faults& all = faults();
        const std::lock_guard<std::mutex> lock(all.mutex);
        all.each =
            std::make_shared<const std::function<void(const std::string&, const std::string&)>>(
                std::move(action));
    }
    detail::setFaultHook(&hook);
}

void clearFaults() {
    Faults& all = faults();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.active.clear();
    all.actions.clear();
    all.each.reset();
    // With no fault left the store behaves as it does without the injector: a reader that polls
    // keeps what it read while nothing changed.
    detail::setFaultHook(nullptr);
}

std::size_t faultHits(const std::string& operation, const std::string& name) {
    Faults& all = faults();
    const std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.hits.find(Key(operation, name));
    return found == all.hits.end() ? 0 : found->second;
}

void resetFaultCounts() {
    Faults& all = faults();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.hits.clear();
}

} // namespace cdsapi::testing
