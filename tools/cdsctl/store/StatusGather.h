#pragma once

#include "cardforms/StatusReport.h"
#include "cdsctl/Forms.h"

#include "cdsapi/StoreAdmin.h"

#include <cstdint>

namespace cdsctl {

// What `status` shows, read from the store: the settings records, the alarms' measure and
// status channels, the replacement date cardalarmd wrote and the newest battery-test starts of
// the audit trail. A record that is not stored reads as defaults; a channel or device that is
// missing leaves its value unknown. `starts`: how many of the newest starts to read, 0 for none
// (a caller that tracks them itself).
StatusState gatherStatus(cdsapi::StoreAdmin& store, std::int64_t now,
                         std::size_t starts = kStatusTests);
std::vector<AlarmState> gatherAlarms(cdsapi::StoreAdmin& store);
BatteryState gatherBattery(cdsapi::StoreAdmin& store);
// The kernel's maximum error of the clock, in microseconds, from which it is not synchronised.
constexpr long kUnsynchronisedMaxError = 16000000;
// systemd-timesyncd's mark of its first synchronisation since boot (its change time is when).
constexpr const char* kTimeSyncedFile = "/run/systemd/timesync/synchronized";
// Whether the system clock is synchronised, from the kernel's adjtimex state.
ClockState gatherClock();
// Whether cardalarmd keeps the alarm states, from its sign of life at `now`.
Liveness gatherKept(std::int64_t now);
// The stored record `key`, or an empty one; InputError when it does not parse.
qz::proto::toolkitStruct readRecord(cdsapi::StoreAdmin& store, const std::string& key);

} // namespace cdsctl
