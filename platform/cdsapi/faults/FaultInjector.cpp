#include "cdsapi/testing/FaultInjector.h"

#include "FaultInjection.h"
#include "cdsapi/Types.h"

#include <map>
#include <mutex>
#include <utility>

namespace cdsapi::testing {
namespace {

using Key = std::pair<std::string, std::string>;

struct Faults {
    std::mutex mutex;
    std::map<Key, FaultMode> active;
    std::map<Key, std::size_t> hits;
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

void hook(const char* operation, const std::string& name) {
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

void clearFaults() {
    Faults& all = faults();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.active.clear();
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
