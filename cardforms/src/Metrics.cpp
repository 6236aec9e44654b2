#include "cardforms/Metrics.h"

#include "cardforms/PrometheusText.h"

#include "cardmodel/ReplacementDate.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace cardforms {
namespace {

// The measure and threshold of an alarm that has both, as Prometheus reads them: a family for
// each, and the base unit as the alarm's unit (minutes, percent, degrees) times `times` per
// `per` (a division by 100 rounds 45 % to the double nearest 0.45; a product by 0.01 may not).
struct Quantity {
    const char* alarm; // the operator's name
    const char* measure;
    const char* measureHelp;
    const char* threshold;
    const char* thresholdHelp;
    double times;
    double per;

    double toBase(double value) const { return value * times / per; }
};

const Quantity kQuantities[] = {
    {"backup-time", "powercard_battery_backup_time_seconds",
     "Backup time the battery has left, as the device estimates it.",
     "powercard_battery_backup_time_threshold_seconds",
     "The backup-time alarm is active while the backup time is below this.", 60, 1},
    {"capacity", "powercard_battery_charge_ratio", "Battery state of charge, from 0 to 1.",
     "powercard_battery_charge_threshold_ratio",
     "The capacity alarm is active while the state of charge is below this.", 1, 100},
    {"overheat", "powercard_temperature_celsius", "Device temperature.",
     "powercard_temperature_threshold_celsius",
     "The overheat alarm is raised at this temperature and cleared 1 degree below it.", 1, 1},
    {"overload", "powercard_load_ratio",
     "Output load as a share of the rated load, above 1 when overloaded.",
     "powercard_load_threshold_ratio",
     "The overload alarm is raised at this load and cleared 0.01 below it.", 1, 100},
};

// The families of one page, in the order they are added. A family without samples is left out.
class Page {
public:
    void add(const char* name, const char* help, std::vector<MetricSample> samples,
             MetricType type = MetricType::Gauge) {
        if (!samples.empty()) {
            mFamilies.push_back({name, help, type, std::move(samples)});
        }
    }
    // One sample without labels when `value` is known.
    void add(const char* name, const char* help, std::optional<double> value) {
        add(name, help,
            value ? std::vector<MetricSample>{{{}, *value}} : std::vector<MetricSample>{});
    }
    std::string text() const { return prometheusText(mFamilies); }

private:
    std::vector<MetricFamily> mFamilies;
};

constexpr const char* kUp = "powercard_up";
constexpr const char* kUpHelp = "1 when the card's data store was read, 0 when it could not be.";

std::vector<MetricLabel> alarmLabel(const cardmodel::Alarm& alarm) {
    return {{"alarm", alarm.name}};
}

// The replacement date when cardalarmd could compute one.
std::optional<double> knownDate(std::optional<std::int64_t> date) {
    if (!date || !cardmodel::isKnownReplacementDate(*date)) {
        return std::nullopt;
    }
    return static_cast<double>(*date);
}

const AlarmState* findState(const std::vector<AlarmState>& alarms, const char* name) {
    const auto it = std::find_if(alarms.begin(), alarms.end(), [&](const AlarmState& state) {
        return std::string(state.alarm->name) == name;
    });
    return it == alarms.end() ? nullptr : &*it;
}

void addAlarms(Page& page, const StatusState& status) {
    std::vector<MetricSample> enabled;
    std::vector<MetricSample> active;
    for (const AlarmState& state : status.alarms) {
        enabled.push_back({alarmLabel(*state.alarm), state.enabled ? 1.0 : 0.0});
        if (state.active) {
            active.push_back({alarmLabel(*state.alarm), *state.active ? 1.0 : 0.0});
        }
    }
    page.add("powercard_alarm_enabled", "1 when the alarm is enabled.", std::move(enabled));
    page.add("powercard_alarm_active",
             "1 while the alarm is active, as cardalarmd last wrote it (see "
             "powercard_alarm_states_fresh).",
             std::move(active));
    page.add("powercard_alarm_states_fresh",
             "1 while cardalarmd keeps the alarm states (a sign of life within 15 s), 0 when they "
             "are stale or that cannot be told.",
             status.kept.state == Liveness::Fresh ? 1.0 : 0.0);
    page.add("powercard_alarm_states_last_beat_timestamp_seconds",
             "Last sign of life of cardalarmd, which keeps the alarm states.",
             status.kept.lastBeat ? std::optional<double>(*status.kept.lastBeat) : std::nullopt);
    const ClockState& clock = status.clock;
    page.add("powercard_clock_synchronised",
             "1 while the system clock is synchronised, 0 while not (the kernel's adjtimex "
             "state); left out when that cannot be told.",
             clock.sync == ClockState::Unknown
                 ? std::nullopt
                 : std::optional<double>(clock.sync == ClockState::Synchronised ? 1.0 : 0.0));
    page.add("powercard_clock_synchronised_timestamp_seconds",
             "When the system clock was first synchronised since boot, where the time service "
             "marks it.",
             clock.sync == ClockState::Synchronised && clock.since
                 ? std::optional<double>(*clock.since)
                 : std::nullopt);
}

void addQuantities(Page& page, const StatusState& status) {
    for (const Quantity& quantity : kQuantities) {
        const AlarmState* state = findState(status.alarms, quantity.alarm);
        if (state == nullptr) {
            continue;
        }
        page.add(quantity.measure, quantity.measureHelp,
                 state->measure ? std::optional<double>(quantity.toBase(*state->measure))
                                : std::nullopt);
        page.add(quantity.threshold, quantity.thresholdHelp,
                 quantity.toBase(cardmodel::thresholdOf(*state->alarm, state->setting)));
    }
}

void addBattery(Page& page, const StatusState& status) {
    const BatteryState& battery = status.battery;
    // 0: the installation date was never set.
    page.add("powercard_battery_installation_timestamp_seconds",
             "When the battery was installed, as the operator set it.",
             battery.installed != 0 ? std::optional<double>(battery.installed) : std::nullopt);
    page.add("powercard_battery_replacement_timestamp_seconds",
             "When the battery is due for replacement, as cardalarmd computed it from the "
             "installation date and lifetime.",
             knownDate(battery.replacement));

    std::optional<double> lastStart;
    std::optional<std::int32_t> lastType;
    if (!status.tests.empty()) {
        lastStart = static_cast<double>(status.tests.back().time);
        if (const auto type = startedTestType(status.tests.back().text)) {
            lastType = static_cast<std::int32_t>(*type);
        }
    }
    page.add("powercard_battery_test_last_start_timestamp_seconds",
             "When batterytestd last started a battery test.", lastStart);
    // Every type always, 1 for the last started test's: a state is a series per value.
    std::vector<MetricSample> types;
    for (const TestType type : {TestType::Quick, TestType::UntilLow, TestType::WithDuration}) {
        const auto value = static_cast<std::int32_t>(type);
        types.push_back({{{"type", testTypeName(value)}}, lastType == value ? 1.0 : 0.0});
    }
    page.add("powercard_battery_test_last_type",
             "1 for the type of the battery test that batterytestd last started.",
             std::move(types));

    std::optional<double> next;
    for (const ScheduleView& schedule : status.schedules) {
        if (schedule.enabled) {
            next = std::min(next.value_or(schedule.start), static_cast<double>(schedule.start));
        }
    }
    page.add("powercard_battery_test_next_start_timestamp_seconds",
             "Earliest start of an enabled battery-test schedule; in the past when batterytestd "
             "has not started it.",
             next);
}

} // namespace

std::string metricsText(const std::optional<MetricsState>& state) {
    Page page;
    page.add(kUp, kUpHelp, state ? 1.0 : 0.0);
    if (state) {
        const StatusState& status = state->status;
        addAlarms(page, status);
        page.add("powercard_alarm_events_total",
                 "Alarm events the data store has recorded (alarm log entries).",
                 {{{}, static_cast<double>(state->alarmEvents)}}, MetricType::Counter);
        addQuantities(page, status);
        addBattery(page, status);
    }
    return page.text();
}

} // namespace cardforms
