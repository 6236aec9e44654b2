#pragma once

#include <cstdint>
#include <string>

namespace cdsapi::detail {

// Called with the operation and the object it names on entry to every public data-store
// operation; throws CdsError to make the operation fail. Nothing is installed in the daemons:
// only the test library cdsapi_faults installs one (see cdsapi/testing/FaultInjector.h).
using FaultHook = void (*)(const char* operation, const std::string& name);

// Installs `hook` (nullptr removes it). Safe from any thread.
void setFaultHook(FaultHook hook);

// Runs the installed hook, if any. One atomic load when none is installed.
void faultPoint(const char* operation, const std::string& name);
// The same for the calls that name a channel or device by id (the hook sees it in decimal).
void faultPoint(const char* operation, std::uint64_t id);
// Whether a hook is installed: an operation with a faster form that would not meet each fault
// point as the hook expects takes its plain form then.
bool faultHookInstalled();

} // namespace cdsapi::detail
