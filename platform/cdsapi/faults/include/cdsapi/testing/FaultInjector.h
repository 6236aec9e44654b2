#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Test-only control of the data-store client: makes a chosen operation fail with CdsError.
// Linked only into tests (library cdsapi_faults); the daemons cannot reach it.
//
// Operations are named after the public calls: "getDeviceId", "getCatchedChannelId",
// "getChannelId", "emplaceChannel", "setChannelAlarmEnabled", "getChannelCValue",
// "setChannelCValue", "getDeviceUuid", "get", "set", "subscribe", "appendAudit", "open" (a new
// CdsAccessor); the same names inside a joint write, "testStarted" and "recordTestStart" there,
// and "writeTogether" at its start, "commit" before its COMMIT and "committed" after it;
// "openFile" when a connection or the notification thread is about to open the store file. The
// name is the device or channel name, the settings key, the channel or device id in decimal for
// the calls that take an id, the audit record's source, the schedule's id for "testStarted" and
// "recordTestStart", the accessor's client name for "open", the joint write's context for
// "writeTogether", "commit" and "committed", the store's path for "openFile"; "*" matches any
// name.
namespace cdsapi::testing {

enum class FaultMode { Once, Always };

// Makes `operation` on `name` throw CdsError, once or until cleared.
void injectFault(const std::string& operation, const std::string& name,
                 FaultMode mode = FaultMode::Always);
// Runs `action` on the calling thread when `operation` on `name` is next reached, instead of
// failing it: a pause at a precise point of a call (inside a transaction, between a read and a
// write). Once; cleared with the faults.
void runAt(const std::string& operation, const std::string& name, std::function<void()> action);
// Runs `action` at every data-store operation reached from now on, with the operation and its
// name, before the faults and actions above: a crash or another writer's change placed before
// each call in turn. Cleared with the faults.
void onEachPoint(std::function<void(const std::string& operation, const std::string& name)> action);
// Removes every fault and action (the counts stay until resetFaultCounts).
void clearFaults();
// How many calls a fault of `operation` on `name` has failed since the last reset.
std::size_t faultHits(const std::string& operation, const std::string& name);
void resetFaultCounts();

// Injects on construction, clears every fault on destruction.
class ScopedFault {
public:
    ScopedFault(const std::string& operation, const std::string& name,
                FaultMode mode = FaultMode::Always) {
        injectFault(operation, name, mode);
    }
    ~ScopedFault() { clearFaults(); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
};

} // namespace cdsapi::testing
