#include "FaultInjection.h"

#include <atomic>

namespace cdsapi::detail {
namespace {

std::atomic<FaultHook> gHook{nullptr};

} // namespace

void setFaultHook(FaultHook hook) {
    gHook.store(hook, std::memory_order_release);
}

void faultPoint(const char* operation, const std::string& name) {
    const FaultHook hook = gHook.load(std::memory_order_acquire);
    if (hook != nullptr) {
        hook(operation, name);
    }
}

void faultPoint(const char* operation, std::uint64_t id) {
    const FaultHook hook = gHook.load(std::memory_order_acquire);
    if (hook != nullptr) {
        hook(operation, std::to_string(id));
    }
}

bool faultHookInstalled() {
    return gHook.load(std::memory_order_acquire) != nullptr;
}

} // namespace cdsapi::detail
