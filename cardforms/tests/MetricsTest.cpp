// The metrics page: what each state of the card gives in the Prometheus text format.
#include "testsupport/MetricsPage.h"

#include "cardforms/AlarmCatalog.h"
#include "cardforms/Metrics.h"
#include "cardforms/PrometheusText.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cardforms::AlarmState;
using cardforms::Liveness;
using cardforms::MetricsState;

constexpr std::int64_t kNow = 1800000000;

cdsapi::AuditRecord started(std::int64_t time, const std::string& text) {
    cdsapi::AuditRecord record;
    record.time = time;
    record.text = text;
    record.source = "kiv-schedule";
    return record;
}

cardforms::ScheduleView schedule(bool enabled, std::int32_t start) {
    cardforms::ScheduleView view;
    view.enabled = enabled;
    view.start = start;
    return view;
}

// A quiet card with everything known: every alarm enabled and quiet, the states fresh.
MetricsState quietCard() {
    MetricsState state;
    cardforms::StatusState& status = state.status;
    status.now = kNow;
    const auto alarm = [](const char* name, std::int32_t setting, double measure) {
        return AlarmState{&cardforms::findAlarm(name), true, setting, measure, false};
    };
    status.alarms = {alarm("backup-time", 5, 1799 / 60.0), alarm("capacity", 20, 80.0),
                     alarm("replacement", 0, 1861920000.0), alarm("overheat", 4550, 50.25),
                     alarm("overload", 80, 40.0)};
    status.kept = {Liveness::Fresh, kNow - 3, ""};
    status.battery = {true, 1704067200, 60, 1861920000};
    status.schedules = {schedule(true, 1900000000), schedule(false, 1800000100),
                        schedule(true, 1893981600)};
    status.tests = {started(kNow - 900, "Start Battery Test: test-type=QuickTest; duration=0"),
                    started(kNow - 100, "Start Battery Test: test-type=TestWithDuration; "
                                        "duration=300")};
    state.alarmEvents = 42;
    return state;
}

AlarmState& stateOf(MetricsState& state, const std::string& name) {
    for (AlarmState& alarm : state.status.alarms) {
        if (alarm.alarm->name == name) {
            return alarm;
        }
    }
    throw std::logic_error("no alarm " + name);
}

TEST(MetricsTest, SamplesFollowTheCardsStateInBaseUnits) {
    struct Case {
        const char* name;
        std::function<void(MetricsState&)> change;
        std::vector<std::pair<std::string, double>> samples; // on the page
        std::vector<std::string> families;                   // not on the page
    };
    const Case cases[] = {
        {"quiet, everything known",
         [](MetricsState&) {},
         {{"powercard_up", 1},
          {"powercard_alarm_enabled{alarm=\"backup-time\"}", 1},
          {"powercard_alarm_active{alarm=\"backup-time\"}", 0},
          {"powercard_alarm_active{alarm=\"replacement\"}", 0},
          {"powercard_alarm_active{alarm=\"overload\"}", 0},
          {"powercard_alarm_states_fresh", 1},
          {"powercard_alarm_states_last_beat_timestamp_seconds", 1799999997},
          {"powercard_alarm_events_total", 42},
          {"powercard_battery_backup_time_seconds", 1799},
          {"powercard_battery_backup_time_threshold_seconds", 300},
          {"powercard_battery_charge_ratio", 0.8},
          {"powercard_battery_charge_threshold_ratio", 0.2},
          {"powercard_temperature_celsius", 50.25},
          {"powercard_temperature_threshold_celsius", 45.5},
          {"powercard_load_ratio", 0.4},
          {"powercard_load_threshold_ratio", 0.8},
          {"powercard_battery_installation_timestamp_seconds", 1704067200},
          {"powercard_battery_replacement_timestamp_seconds", 1861920000},
          {"powercard_battery_test_last_start_timestamp_seconds", 1799999900},
          {"powercard_battery_test_last_type{type=\"quick\"}", 0},
          {"powercard_battery_test_last_type{type=\"until-low\"}", 0},
          {"powercard_battery_test_last_type{type=\"duration\"}", 1},
          // The earliest enabled schedule; the disabled one before it does not count.
          {"powercard_battery_test_next_start_timestamp_seconds", 1893981600}},
         {}},
        {"alarms active, one disabled",
         [](MetricsState& state) {
             stateOf(state, "overheat").active = true;
             stateOf(state, "replacement").active = true;
             stateOf(state, "overload").enabled = false;
             stateOf(state, "overload").measure = 215.5;
             stateOf(state, "overload").setting = 200;
         },
         {{"powercard_alarm_active{alarm=\"overheat\"}", 1},
          {"powercard_alarm_active{alarm=\"replacement\"}", 1},
          {"powercard_alarm_active{alarm=\"capacity\"}", 0},
          {"powercard_alarm_enabled{alarm=\"overload\"}", 0},
          {"powercard_alarm_enabled{alarm=\"overheat\"}", 1},
          {"powercard_load_ratio", 2.155},
          {"powercard_load_threshold_ratio", 2}},
         {}},
        {"stale: the states are written, and say they are stale",
         [](MetricsState& state) {
             state.status.kept = {Liveness::Stale, kNow - 120, ""};
             stateOf(state, "overheat").active = true;
         },
         {{"powercard_alarm_states_fresh", 0},
          {"powercard_alarm_states_last_beat_timestamp_seconds", 1799999880},
          {"powercard_alarm_active{alarm=\"overheat\"}", 1}},
         {}},
        {"nothing known yet: left out, never 0",
         [](MetricsState& state) {
             state.status.kept = {Liveness::Unknown, std::nullopt, "no sign of life"};
             for (AlarmState& alarm : state.status.alarms) {
                 alarm.measure.reset();
                 alarm.active.reset();
             }
             state.status.battery = {false, 0, 0, std::numeric_limits<std::int32_t>::max()};
             state.status.schedules = {schedule(false, 1900000000)};
             state.status.tests.clear();
             state.alarmEvents = 0;
         },
         {{"powercard_up", 1},
          {"powercard_alarm_states_fresh", 0},
          {"powercard_alarm_enabled{alarm=\"overheat\"}", 1},
          {"powercard_battery_backup_time_threshold_seconds", 300},
          {"powercard_temperature_threshold_celsius", 45.5},
          {"powercard_alarm_events_total", 0},
          {"powercard_battery_test_last_type{type=\"quick\"}", 0},
          {"powercard_battery_test_last_type{type=\"duration\"}", 0}},
         {"powercard_alarm_active", "powercard_alarm_states_last_beat_timestamp_seconds",
          "powercard_battery_backup_time_seconds", "powercard_battery_charge_ratio",
          "powercard_temperature_celsius", "powercard_load_ratio",
          "powercard_battery_installation_timestamp_seconds",
          "powercard_battery_replacement_timestamp_seconds",
          "powercard_battery_test_last_start_timestamp_seconds",
          "powercard_battery_test_next_start_timestamp_seconds"}},
        {"the clock synchronised since a known time",
         [](MetricsState& state) {
             state.status.clock = {cardforms::ClockState::Synchronised, kNow - 600, ""};
         },
         {{"powercard_clock_synchronised", 1},
          {"powercard_clock_synchronised_timestamp_seconds", 1799999400}},
         {}},
        {"the clock not synchronised",
         [](MetricsState& state) {
             state.status.clock = {cardforms::ClockState::Unsynchronised, std::nullopt, ""};
         },
         {{"powercard_clock_synchronised", 0}},
         {"powercard_clock_synchronised_timestamp_seconds"}},
        {"the clock's state not known",
         [](MetricsState& state) {
             state.status.clock = {cardforms::ClockState::Unknown, std::nullopt, "adjtimex: x"};
         },
         {},
         {"powercard_clock_synchronised", "powercard_clock_synchronised_timestamp_seconds"}},
        {"a start record of a type that is not known",
         [](MetricsState& state) {
             state.status.tests.push_back(
                 started(kNow - 10, "Start Battery Test: test-type=Unknown; duration=0"));
         },
         {{"powercard_battery_test_last_start_timestamp_seconds", 1799999990},
          {"powercard_battery_test_last_type{type=\"quick\"}", 0},
          {"powercard_battery_test_last_type{type=\"duration\"}", 0}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetricsState state = quietCard();
        c.change(state);
        const std::string page = cardforms::metricsText(state);
        const auto samples = metrics_test::checkedSamples(page);
        for (const auto& [series, value] : c.samples) {
            const auto it = samples.find(series);
            ASSERT_NE(it, samples.end()) << series << "\nin\n" << page;
            EXPECT_EQ(it->second, value) << series;
        }
        const std::set<std::string> present = metrics_test::familiesOf(page);
        for (const std::string& family : c.families) {
            EXPECT_EQ(present.count(family), 0U) << family << "\nin\n" << page;
        }
    }
}

// A card with every alarm of the card model, enabled, with a threshold and a measure.
MetricsState everyAlarm() {
    MetricsState state = quietCard();
    state.status.alarms.clear();
    for (const auto& alarm : cardmodel::alarms()) {
        state.status.alarms.push_back(AlarmState{&alarm, true, 1, 1.0, false});
    }
    return state;
}

// The series without labels of `state`'s page that `other`'s page lacks.
std::set<std::string> unlabelledSeriesLeftOut(const MetricsState& state,
                                              const MetricsState& other) {
    const auto kept = metrics_test::checkedSamples(cardforms::metricsText(other));
    std::set<std::string> gone;
    for (const auto& [series, value] :
         metrics_test::checkedSamples(cardforms::metricsText(state))) {
        if (series.find('{') == std::string::npos && kept.count(series) == 0) {
            gone.insert(series);
        }
    }
    return gone;
}

// Every alarm of the card model with a threshold has a family of its own for its measure and one
// for its threshold; the replacement alarm's date is the battery's family, not its own.
TEST(MetricsTest, EveryAlarmOfTheCardModelHasItsFamilies) {
    const MetricsState all = everyAlarm();
    std::set<std::string> owned;
    for (std::size_t i = 0; i < cardmodel::alarms().size(); ++i) {
        const cardmodel::Alarm& alarm = cardmodel::alarms()[i];
        SCOPED_TRACE(alarm.name);
        MetricsState without = all;
        without.status.alarms.erase(without.status.alarms.begin() + static_cast<long>(i));
        const auto gone = unlabelledSeriesLeftOut(all, without);
        if (!alarm.hasThreshold()) {
            EXPECT_TRUE(gone.empty());
            continue;
        }
        EXPECT_EQ(gone.size(), 2U);
        MetricsState unmeasured = all;
        unmeasured.status.alarms[i].measure.reset();
        EXPECT_EQ(unlabelledSeriesLeftOut(all, unmeasured).size(), 1U);
        for (const auto& series : gone) {
            EXPECT_TRUE(owned.insert(series).second) << series << " is another alarm's too";
        }
    }
}

TEST(MetricsTest, TypesAndHelpOfTheFamilies) {
    const std::string page = cardforms::metricsText(quietCard());
    for (const char* line : {"# TYPE powercard_alarm_events_total counter\n",
                             "# TYPE powercard_up gauge\n", "# TYPE powercard_alarm_active gauge\n",
                             "# HELP powercard_alarm_enabled 1 when the alarm is enabled.\n"}) {
        EXPECT_NE(page.find(line), std::string::npos) << line << "in\n" << page;
    }
}

// A store that cannot be read: the page says so and nothing else, so that no old number stands.
TEST(MetricsTest, AStoreThatCannotBeReadIsUpZeroAlone) {
    const std::string page = cardforms::metricsText(std::nullopt);
    EXPECT_EQ(metrics_test::checkedSamples(page),
              (std::map<std::string, double>{{"powercard_up", 0}}))
        << page;
    EXPECT_EQ(page.rfind("# HELP powercard_up 1 when the card's data store was read, 0 when it "
                         "could not be.\n# TYPE powercard_up gauge\n",
                         0),
              0U)
        << page;
}

// The serializer on its own: what it escapes and how it writes numbers, each case one family.
TEST(MetricsTest, TheTextFormatEscapesAndWritesNumbersThatReadBack) {
    using cardforms::MetricFamily;
    using cardforms::MetricType;
    struct Case {
        MetricFamily family;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{"a",
          "back\\slash \"quoted\"\nnext line",
          MetricType::Counter,
          {{{{"x", "C:\\d \"q\"\n2"}, {"y", "z"}}, 3}}},
         "# HELP a back\\\\slash \"quoted\"\\nnext line\n# TYPE a counter\n"
         "a{x=\"C:\\\\d \\\"q\\\"\\n2\",y=\"z\"} 3\n"},
        {{"b",
          "",
          MetricType::Gauge,
          {{{}, 1800000000},
           {{}, 0.45},
           {{}, -2.5e-7},
           {{}, 1e300},
           {{}, nan},
           {{}, inf},
           {{}, -inf}}},
         "# HELP b \n# TYPE b gauge\nb 1800000000\nb 0.45\nb -2.5e-07\nb 1e+300\nb NaN\n"
         "b +Inf\nb -Inf\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cardforms::prometheusText({c.family}), c.text);
    }
}

} // namespace
