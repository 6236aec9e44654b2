#pragma once

#include "cardforms/StatusReport.h"

#include "cardmodel/Alarms.h"
#include "cdsapi/StoreAdmin.h"
#include "qz/CValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace cardforms {

// The one JSON vocabulary of the card's readers (cdsctl's reading commands, and any program that
// shows the card): each kind of object is written here once, so that status, alarm list, alarm
// log, audit, schedule list and watch give the same members, of the same types, in the same
// order. doc/json/ holds its JSON Schema.
using Json = nlohmann::ordered_json;

// A time as two members: `name` in seconds since the epoch and `name`_text in local time as the
// text output shows it ("2027-01-04 09:30:00"); both null when the time is not known.
void putTime(Json& object, const std::string& name, std::optional<std::int64_t> time);

// A channel value as three members: kind ("float"...), value (a boolean or number; null when
// empty or not finite) and text (what `get` prints, always).
void putValue(Json& object, const qz::CValue& value);

// An alarm: name, title, enabled, threshold, unit, measure (numbers in the unit, or null; all
// three null for the replacement alarm), replacement_date (a time; null for the other alarms
// and while cardalarmd knows none), active (null when not known), freshness ("fresh", "stale"
// or "unknown") and stale_since (a time, while stale).
Json jsonOfAlarm(const AlarmState& state, const Liveness& kept);

// The battery's life: replacement_alarm_enabled, installed (a time), lifetime_months,
// replacement_date (a time; null while cardalarmd knows none), replacement_reached and
// replacement_seconds_left at `now` (null with the date).
Json jsonOfBattery(const BatteryState& battery, std::int64_t now);

// An audit record: seq, time, text, facility, severity, id, source, interface_name,
// interface_address, interface_user.
Json jsonOfAuditRecord(const cdsapi::AuditRecord& record);

// A battery-test schedule: position, id, enabled, type, duration_seconds, recurrence, start and
// last_start (times; last_start null while it has never started).
Json jsonOfSchedule(const ScheduleView& schedule);

// An event of the alarm log: seq, time, alarm (its operator name, null for another channel),
// device, channel, event, the value (putValue), measure and threshold (numbers or null).
Json jsonOfAlarmEvent(const cardmodel::Alarm* alarm, const std::string& device,
                      const cdsapi::AlarmEvent& event);

// A whole document as the commands print it: indented by two, invalid UTF-8 replaced.
std::string jsonDocument(const Json& json);
// One line of JSON Lines (the --follow and watch streams).
std::string jsonLine(const Json& json);

} // namespace cardforms
