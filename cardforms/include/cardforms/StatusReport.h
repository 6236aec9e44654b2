#pragma once

#include "cardforms/BatteryTestSchedule.h"
#include "cardmodel/Alarms.h"

#include "cdsapi/StoreAdmin.h"
#include "orx/common/service/Liveness.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cardforms {

// One alarm as read from the store: its settings, its measure and its status channel. A measure
// or status that the store does not hold (cardalarmd has not run yet) is nullopt.
struct AlarmState {
    const cardmodel::Alarm* alarm = nullptr;
    bool enabled = false;
    std::int32_t setting = 0;      // the stored threshold
    std::optional<double> measure; // in the alarm's unit; a date for the replacement alarm
    std::optional<bool> active;
    // Why the measure channel's value is no measure, when it is there but cannot be read or is
    // out of its channel's range ("150, out of its range (0 to 100)"); `measure` is then nullopt.
    std::string measureFault = {};
};

// The battery's life as the settings hold it, with the replacement date cardalarmd computed
// (nullopt while it has not, or could not).
struct BatteryState {
    bool enabled = false;
    std::int32_t installed = 0;
    std::int32_t lifetimeMonths = 0;
    std::optional<std::int64_t> replacement;
};

using orx::common::service::Liveness;

// Whether the system clock is synchronised, as the kernel says (adjtimex, read as timedatectl
// reads it), and since when where the time service tells it.
struct ClockState {
    enum Sync { Unknown, Synchronised, Unsynchronised };
    Sync sync = Unknown;
    std::optional<std::int64_t> since; // while synchronised, when it was first
    std::string reason = {};           // why it cannot be told, while Unknown
};

using cardmodel::kAlarmKeeper;

// Everything `status` shows, gathered at `now`.
struct StatusState {
    std::int64_t now = 0;
    std::vector<AlarmState> alarms;
    Liveness kept; // whether cardalarmd keeps the alarm states
    BatteryState battery;
    std::vector<ScheduleView> schedules;
    std::vector<cdsapi::AuditRecord> tests; // the last started tests, oldest first
    ClockState clock;
};

// How many started tests `status` shows.
constexpr std::size_t kStatusTests = 5;

// The screen of `status`: alarms, battery, schedules, started tests. `colour` adds terminal
// colours (active alarms red, quiet ones green, disabled ones dim).
std::string formatStatus(const StatusState& state, bool colour);
// The same as one object; times as seconds since the epoch and as local time text.
nlohmann::ordered_json statusJson(const StatusState& state);

// The columns that a command showing one part adds to what status shows of it.
enum class ScheduleColumns { Status, WithLastStart }; // status lists the started tests apart

// The parts, for the commands that show only one of them. The alarms, each by its title and its
// name (the one alarm set takes), with whether they are kept (`kept` read at `now`): states that
// are not are marked stale, with a line that says since when and for how long, or a line that
// says it cannot be told.
std::string formatAlarms(const std::vector<AlarmState>& alarms, const Liveness& kept,
                         std::int64_t now, bool colour);
// A weekly schedule's recurrence names its weekday: "weekly (Mon)".
std::string formatSchedules(const std::vector<ScheduleView>& schedules, std::int64_t now,
                            bool colour, ScheduleColumns columns = ScheduleColumns::Status);
// The battery's life as status shows it, and whether the replacement alarm is enabled.
std::string formatBattery(const BatteryState& battery, std::int64_t now, bool colour);
// Each alarm's object has "freshness" ("fresh", "stale" or "unknown") and "stale_since" (the
// last sign of life, while stale; else null).
nlohmann::ordered_json alarmsJson(const std::vector<AlarmState>& alarms, const Liveness& kept);
// Whether the alarm states are kept, as one line; empty while they are.
std::string keptText(const Liveness& kept, std::int64_t now);
// The clock's line: "synchronised since TIME", "synchronised", "NOT synchronised" or "cannot
// tell (REASON)".
std::string clockText(const ClockState& clock);
// "fresh", "stale" or "unknown".
const char* freshnessName(const Liveness& kept);
nlohmann::ordered_json schedulesJson(const std::vector<ScheduleView>& schedules);

} // namespace cardforms
