#pragma once

#include "cardsnmpd/UpsMib.h"

#include "cdsapi/AlarmLogCursor.h"
#include "cdsapi/StoreAdmin.h"
#include "cdsapi/WakeLoop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cardsnmpd {

// A notification for one raise or clear of the alarm log: upsTrapAlarmEntryAdded or ...Removed,
// with the varbinds of its OBJECTS clause (upsAlarmId and upsAlarmDescr of the row).
struct AlarmTrap {
    std::int64_t seq = 0; // the log's event
    const char* alarm = "";
    bool added = false;
    Oid trapOid; // snmpTrapOID.0's value
    Oid idOid;   // upsAlarmId.<row>, valued with the row's id
    std::uint32_t alarmId = 0;
    Oid descrOid; // upsAlarmDescr.<row>, valued with the well-known alarm
    Oid wellKnown;

    const char* trapName() const {
        return added ? "upsTrapAlarmEntryAdded" : "upsTrapAlarmEntryRemoved";
    }
};

// The trap of an event on the device at `devicePath` (as cdsapi::devicePath gives it: "20/...");
// nullopt for any event other than a raise or clear of one of the card's alarms.
std::optional<AlarmTrap> trapOf(const cdsapi::AlarmEvent& event, const std::string& devicePath);

// Follows the store's alarm log from its end at the start: traps are for events that happen while
// cardsnmpd runs (a subagent keeps no position; snmpd forwards what it gets and forgets it).
class AlarmFollower {
public:
    // Watches the log through `loop`, then looks at its last number. Throws cdsapi::CdsError when
    // the store cannot be read.
    AlarmFollower(cdsapi::StoreAdmin& store, cdsapi::WakeLoop& loop);

    // The traps of the events since the previous call, in log order. Throws cdsapi::CdsError.
    std::vector<AlarmTrap> next();

    std::int64_t position() const { return mCursor.position(); }

private:
    cdsapi::AlarmLogCursor mCursor;
};

} // namespace cardsnmpd
