#include "cardforms/StatusReport.h"

#include "cardforms/JsonVocabulary.h"
#include "cardforms/TimeText.h"

#include "cardmodel/ReplacementDate.h"

#include <algorithm>
#include <cstdint>

namespace cardforms {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kRed = "\033[1;31m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kDim = "\033[2m";
constexpr const char* kBold = "\033[1m";
constexpr const char* kReset = "\033[0m";

// The measure cell of a measure that is there but no number (the reason follows the table).
constexpr const char* kUnreadable = "unreadable";

// Columns padded by what a terminal shows: UTF-8 continuation bytes take no place.
std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A table whose cells may carry a colour; colours are put on after padding, so that they do
// not count as width.
class Table {
public:
    struct Cell {
        std::string text;
        const char* colour = nullptr;
    };
    void add(std::vector<Cell> row) { mRows.push_back(std::move(row)); }
    std::string render(bool colour) const {
        std::vector<std::size_t> widths;
        for (const auto& row : mRows) {
            widths.resize(std::max(widths.size(), row.size()));
            for (std::size_t i = 0; i < row.size(); ++i) {
                widths[i] = std::max(widths[i], displayWidth(row[i].text));
            }
        }
        std::string out;
        for (const auto& row : mRows) {
            std::string line = "";
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::string cell = row[i].text;
                if (i + 1 < row.size()) {
                    cell += std::string(widths[i] - displayWidth(cell), ' ');
                }
                line += "  " + (colour && row[i].colour != nullptr
                                    ? row[i].colour + row[i].text + kReset +
                                          cell.substr(row[i].text.size())
                                    : cell);
            }
            out += line + "\n";
        }
        return out;
    }

private:
    std::vector<std::vector<Cell>> mRows;
};

std::string heading(const std::string& text, bool colour) {
    return colour ? kBold + text + kReset + "\n" : text + "\n";
}

bool knownDate(std::optional<std::int64_t> date) {
    return date && cardmodel::isKnownReplacementDate(*date);
}

std::string withUnit(const std::string& number, const cardmodel::Alarm& alarm) {
    return number + " " + alarm.unit;
}

std::string stateText(const AlarmState& state) {
    if (!state.enabled) {
        return "off";
    }
    if (!state.active) {
        return "unknown";
    }
    return *state.active ? "ACTIVE" : "ok";
}

} // namespace

const char* freshnessName(const Liveness& kept) {
    switch (kept.state) {
    case Liveness::Fresh:
        return "fresh";
    case Liveness::Stale:
        return "stale";
    case Liveness::Unknown:
        break;
    }
    return "unknown";
}

std::string keptText(const Liveness& kept, std::int64_t now) {
    switch (kept.state) {
    case Liveness::Fresh:
        return "";
    case Liveness::Stale: {
        const std::int64_t last = kept.lastBeat.value_or(now);
        return std::string("alarm states NOT KEPT since ") + formatTime(last) +
               ": no sign of life from " + kAlarmKeeper + " for " + describeAge(now - last) +
               " (the states shown are the last it wrote)";
    }
    case Liveness::Unknown:
        break;
    }
    return std::string("alarm states: cannot tell whether ") + kAlarmKeeper + " keeps them (" +
           kept.reason + ")";
}

std::string clockText(const ClockState& clock) {
    switch (clock.sync) {
    case ClockState::Synchronised:
        return clock.since ? "synchronised since " + formatTime(*clock.since) : "synchronised";
    case ClockState::Unsynchronised:
        return "NOT synchronised";
    case ClockState::Unknown:
        break;
    }
    return "cannot tell (" + clock.reason + ")";
}

std::string formatAlarms(const std::vector<AlarmState>& alarms, const Liveness& kept,
                         std::int64_t now, bool colour) {
    Table table;
    table.add({{"ALARM"}, {"NAME"}, {"ENABLED"}, {"THRESHOLD"}, {"MEASURE"}, {"STATE"}});
    for (const auto& state : alarms) {
        const cardmodel::Alarm& alarm = *state.alarm;
        std::string threshold = "-";
        std::string measure = "-";
        if (alarm.hasThreshold()) {
            threshold = withUnit(
                cardmodel::formatNumber(cardmodel::thresholdOf(alarm, state.setting)), alarm);
            if (state.measure) {
                measure = withUnit(cardmodel::formatNumber(*state.measure), alarm);
            } else if (!state.measureFault.empty()) {
                measure = kUnreadable;
            }
        } else if (state.measure) {
            const auto date = static_cast<std::int64_t>(*state.measure);
            measure = knownDate(date) ? formatTime(date) : "not known";
        } else if (!state.measureFault.empty()) {
            measure = kUnreadable;
        }
        std::string text = stateText(state);
        if (kept.state == Liveness::Stale && state.enabled && state.active) {
            text += " (stale)";
        }
        const char* paint = !state.enabled  ? kDim
                            : !state.active ? nullptr
                            : *state.active ? kRed
                                            : kGreen;
        table.add({{alarm.title, paint},
                   {alarm.name},
                   {state.enabled ? "yes" : "no"},
                   {threshold},
                   {measure},
                   {text, paint}});
    }
    std::string out = table.render(colour);
    for (const auto& state : alarms) {
        if (!state.measureFault.empty()) {
            out += std::string(state.alarm->title) +
                   ": the measure cannot be read: " + state.measureFault + "\n";
        }
    }
    if (const std::string line = keptText(kept, now); !line.empty()) {
        out += colour && kept.state == Liveness::Stale ? kRed + line + kReset + "\n" : line + "\n";
    }
    return out;
}

std::string formatSchedules(const std::vector<ScheduleView>& schedules, std::int64_t now,
                            bool colour, ScheduleColumns columns) {
    if (schedules.empty()) {
        return "  none\n";
    }
    const bool lastStart = columns == ScheduleColumns::WithLastStart;
    Table table;
    std::vector<Table::Cell> header = {{"#"},        {"ID"},         {"ENABLED"},   {"TYPE"},
                                       {"DURATION"}, {"RECURRENCE"}, {"NEXT START"}};
    if (lastStart) {
        header.push_back({"LAST START"});
    }
    table.add(std::move(header));
    for (const auto& schedule : schedules) {
        std::string next = formatTime(schedule.start);
        if (schedule.enabled && schedule.start <= now) {
            next += " (past)";
        }
        std::string recurrence = recurrenceName(schedule.recurrence);
        if (schedule.recurrence == static_cast<std::int32_t>(Recurrence::Weekly)) {
            if (const std::string day = formatWeekday(schedule.start); !day.empty()) {
                recurrence += " (" + day + ")";
            }
        }
        const char* paint = schedule.enabled ? nullptr : kDim;
        std::vector<Table::Cell> row = {{std::to_string(schedule.position), paint},
                                        {std::to_string(schedule.id), paint},
                                        {schedule.enabled ? "yes" : "no (disabled)", paint},
                                        {testTypeName(schedule.testType), paint},
                                        {formatDuration(schedule.duration), paint},
                                        {recurrence, paint},
                                        {next, paint}};
        if (lastStart) {
            row.push_back(
                {schedule.lastStarted == 0 ? "never" : formatTime(schedule.lastStarted), paint});
        }
        table.add(std::move(row));
    }
    return table.render(colour);
}

namespace {

Table batteryTable(const BatteryState& battery, std::int64_t now) {
    Table life;
    life.add({{"installed"}, {formatTime(battery.installed)}});
    life.add({{"lifetime"}, {std::to_string(battery.lifetimeMonths) + " months"}});
    if (knownDate(battery.replacement)) {
        const std::string until = describeUntil(*battery.replacement, now);
        life.add({{"replacement"},
                  {formatTime(*battery.replacement) + " (" + until + ")",
                   until == "reached" && battery.enabled ? kRed : nullptr}});
    } else {
        life.add({{"replacement"}, {"not known (cardalarmd has not computed it)"}});
    }
    return life;
}

} // namespace

std::string formatBattery(const BatteryState& battery, std::int64_t now, bool colour) {
    Table life = batteryTable(battery, now);
    life.add(
        {{"alarm"}, {battery.enabled ? "enabled" : "disabled", battery.enabled ? nullptr : kDim}});
    return life.render(colour);
}

std::string formatStatus(const StatusState& state, bool colour) {
    std::string out =
        heading("Alarms", colour) + formatAlarms(state.alarms, state.kept, state.now, colour);

    const BatteryState& battery = state.battery;
    out += "\n" + heading("Battery", colour);
    out += batteryTable(battery, state.now).render(colour);

    out += "\n" + heading("Clock", colour);
    Table clock;
    clock.add({{"system clock"},
               {clockText(state.clock),
                state.clock.sync == ClockState::Unsynchronised ? kRed : nullptr}});
    out += clock.render(colour);

    out += "\n" + heading("Battery tests", colour) +
           formatSchedules(state.schedules, state.now, colour);

    out += "\n" + heading("Last started tests", colour);
    if (state.tests.empty()) {
        out += "  none\n";
    }
    for (const auto& record : state.tests) {
        out += "  " + formatTime(record.time) + "  " + record.text + "\n";
    }
    return out;
}

json alarmsJson(const std::vector<AlarmState>& alarms, const Liveness& kept) {
    json array = json::array();
    for (const auto& state : alarms) {
        array.push_back(jsonOfAlarm(state, kept));
    }
    return array;
}

json schedulesJson(const std::vector<ScheduleView>& schedules) {
    json array = json::array();
    for (const auto& schedule : schedules) {
        array.push_back(jsonOfSchedule(schedule));
    }
    return array;
}

json statusJson(const StatusState& state) {
    json result = json::object();
    putTime(result, "now", state.now);

    json states = {{"freshness", freshnessName(state.kept)}};
    putTime(states, "last_sign_of_life", state.kept.lastBeat);
    states["reason"] = state.kept.state == Liveness::Unknown ? json(state.kept.reason) : json();
    result["alarm_states"] = std::move(states);

    result["alarms"] = alarmsJson(state.alarms, state.kept);

    result["battery"] = jsonOfBattery(state.battery, state.now);

    json clock = {{"synchronised", state.clock.sync == ClockState::Unknown
                                       ? json()
                                       : json(state.clock.sync == ClockState::Synchronised)}};
    putTime(clock, "since", state.clock.since);
    clock["reason"] = state.clock.sync == ClockState::Unknown ? json(state.clock.reason) : json();
    result["clock"] = std::move(clock);

    result["schedules"] = schedulesJson(state.schedules);
    json tests = json::array();
    for (const auto& record : state.tests) {
        tests.push_back(jsonOfAuditRecord(record));
    }
    result["started_tests"] = std::move(tests);
    return result;
}

} // namespace cardforms
