// status --check: the Monitoring Plugins' verdict on the card's alarm states.
#include "cardforms/StatusCheck.h"
#include "cardforms/AlarmCatalog.h"
#include "testsupport/TimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cardforms::AlarmState;
using cardforms::CheckResult;
using cardforms::findAlarm;
using cardforms::Liveness;

constexpr std::int64_t kNow = 1800000000;

// Every alarm enabled and quiet with its measure; `active` names the ones raised.
std::vector<AlarmState> alarms(const std::vector<std::string>& active,
                               const std::string& disabled = "") {
    struct Row {
        const char* name;
        std::int32_t setting;
        double measure;
    };
    const Row rows[] = {{"backup-time", 5, 30.0},
                        {"capacity", 20, 80.0},
                        {"replacement", 0, 1861920000.0},
                        {"overheat", 4500, 50.25},
                        {"overload", 80, 40.0}};
    std::vector<AlarmState> states;
    for (const Row& row : rows) {
        const bool raised = std::find(active.begin(), active.end(), row.name) != active.end();
        states.push_back(
            {&findAlarm(row.name), row.name != disabled, row.setting, row.measure, raised});
    }
    return states;
}

TEST(StatusCheckTest, ExitStatusAndLineFollowTheAlarmsAndWhetherTheyAreKept) {
    const testsupport::ScopedTimeZone zone("UTC0");
    const Liveness fresh{Liveness::Fresh, kNow - 3, ""};
    const Liveness stale{Liveness::Stale, kNow - 120, ""};
    const Liveness unknown{Liveness::Unknown, std::nullopt, "no sign of life"};
    struct Case {
        const char* name;
        std::vector<std::string> active;
        std::string disabled;
        Liveness kept;
        CheckResult::Code code;
        std::string text; // the line before " | "
    };
    const Case cases[] = {
        {"quiet", {}, "", fresh, CheckResult::Ok, "CARD OK - no alarm active"},
        {"replacement alone",
         {"replacement"},
         "",
         fresh,
         CheckResult::Warning,
         "CARD WARNING - replacement date reached"},
        {"overheat", {"overheat"}, "", fresh, CheckResult::Critical, "CARD CRITICAL - overheat"},
        {"two and the replacement",
         {"overload", "replacement", "backup-time"},
         "",
         fresh,
         CheckResult::Critical,
         "CARD CRITICAL - backup time low, overload, replacement date reached"},
        {"raised but disabled",
         {"overheat"},
         "overheat",
         fresh,
         CheckResult::Ok,
         "CARD OK - no alarm active"},
        {"stale",
         {"overheat"},
         "",
         stale,
         CheckResult::Unknown,
         "CARD UNKNOWN - alarm states not kept since 2027-01-15 07:58:00"},
        {"unknown",
         {},
         "",
         unknown,
         CheckResult::Unknown,
         "CARD UNKNOWN - cannot tell whether cardalarmd keeps the alarm states (no sign of "
         "life)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cardforms::StatusState state;
        state.now = kNow;
        state.alarms = alarms(c.active, c.disabled);
        state.kept = c.kept;
        const CheckResult result = cardforms::checkStatus(state);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.line.substr(0, result.line.find(" | ")), c.text);
    }
}

TEST(StatusCheckTest, PerformanceDataCarriesMeasuresAndThresholdsInBaseUnits) {
    cardforms::StatusState state;
    state.now = kNow;
    state.kept = {Liveness::Fresh, kNow, ""};
    state.alarms = alarms({}, "overload");
    state.alarms[0].measure.reset(); // backup time not measured yet
    const std::string line = cardforms::checkStatus(state).line;
    EXPECT_EQ(line.substr(line.find(" | ") + 3),
              "temperature=50.25;;~:45 load=40%;;;0 charge=80%;;20:;0;100");

    state.alarms = alarms({});
    const std::string all = cardforms::checkStatus(state).line;
    EXPECT_EQ(all.substr(all.find(" | ") + 3),
              "temperature=50.25;;~:45 load=40%;;80;0 charge=80%;;20:;0;100 runtime=1800s;;300:;0");
}

// A reader of the Monitoring Plugins' performance data as graphers and checkers read it:
// 'label'=value[uom];[warn];[crit];[min];[max], a range being [@][start:][end], "~" an
// unbounded start, a missing start 0 and a missing end infinity; a value outside the range (or
// inside, with "@") alerts.
struct Range {
    double start = 0;
    double end = std::numeric_limits<double>::infinity();
    bool inside = false;

    bool alerts(double value) const {
        const bool within = value >= start && value <= end;
        return inside ? within : !within;
    }
};

Range readRange(std::string text) {
    Range range;
    if (!text.empty() && text[0] == '@') {
        range.inside = true;
        text.erase(0, 1);
    }
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
        const std::string start = text.substr(0, colon);
        range.start = start == "~" ? -std::numeric_limits<double>::infinity()
                                   : (start.empty() ? 0 : std::stod(start));
        text.erase(0, colon + 1);
    }
    if (!text.empty()) {
        range.end = std::stod(text);
    }
    return range;
}

struct PerfItem {
    std::string label;
    double value = 0;
    std::string uom;
    std::optional<Range> warning, critical;
    std::optional<double> minimum, maximum;
};

std::vector<PerfItem> readPerformanceData(const std::string& data) {
    std::vector<PerfItem> items;
    std::istringstream in(data);
    for (std::string text; in >> text;) {
        PerfItem item;
        const auto equals = text.find('=');
        item.label = text.substr(0, equals);
        std::vector<std::string> fields;
        std::istringstream rest(text.substr(equals + 1));
        for (std::string field; std::getline(rest, field, ';');) {
            fields.push_back(field);
        }
        fields.resize(5);
        std::size_t number = 0;
        item.value = std::stod(fields[0], &number);
        item.uom = fields[0].substr(number);
        if (!fields[1].empty()) {
            item.warning = readRange(fields[1]);
        }
        if (!fields[2].empty()) {
            item.critical = readRange(fields[2]);
        }
        if (!fields[3].empty()) {
            item.minimum = std::stod(fields[3]);
        }
        if (!fields[4].empty()) {
            item.maximum = std::stod(fields[4]);
        }
        items.push_back(item);
    }
    return items;
}

TEST(StatusCheckTest, TheRangeReaderReadsThePluginsOwnForm) {
    // check_ups's performance data for a battery at 90 %: no levels, a minimum and a maximum.
    const auto ups = readPerformanceData("battery=90%;;;0;100");
    ASSERT_EQ(ups.size(), 1U);
    EXPECT_EQ(ups[0].label, "battery");
    EXPECT_EQ(ups[0].value, 90);
    EXPECT_EQ(ups[0].uom, "%");
    EXPECT_FALSE(ups[0].warning || ups[0].critical);
    EXPECT_EQ(ups[0].minimum, 0);
    EXPECT_EQ(ups[0].maximum, 100);
    // The plugins' guidelines' own examples of ranges.
    EXPECT_TRUE(readRange("10").alerts(-1));
    EXPECT_TRUE(readRange("10").alerts(11));
    EXPECT_FALSE(readRange("10").alerts(10));
    EXPECT_TRUE(readRange("10:").alerts(9));
    EXPECT_FALSE(readRange("10:").alerts(1e9));
    EXPECT_FALSE(readRange("~:10").alerts(-1e9));
    EXPECT_TRUE(readRange("~:10").alerts(11));
    EXPECT_TRUE(readRange("@10:20").alerts(15));
    EXPECT_FALSE(readRange("@10:20").alerts(21));
}

// A grapher reading the critical level of each item alerts where the card's alarm is raised:
// above the threshold for the temperature and the load, below it for the charge and the run
// time; and measures the card can hold lie within the minimum and maximum given.
TEST(StatusCheckTest, ACheckerReadingThePerformanceDataAlertsWhereTheAlarmIsRaised) {
    struct Case {
        const char* alarm;
        std::int32_t setting;
        double quiet;      // a measure with the alarm quiet, in the alarm's unit
        double raised;     // one with it raised
        const char* label; // its item
        std::optional<double> minimum, maximum;
    };
    const Case cases[] = {
        {"overheat", 4550, -20.0, 60.0, "temperature", std::nullopt, std::nullopt},
        {"overheat", 4550, 45.5, 45.75, "temperature", std::nullopt, std::nullopt},
        {"overload", 80, 0.0, 120.0, "load", 0.0, std::nullopt},
        {"capacity", 20, 100.0, 19.0, "charge", 0.0, 100.0},
        {"capacity", 20, 20.0, 0.0, "charge", 0.0, 100.0},
        {"backup-time", 5, 30.0, 4.5, "runtime", 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alarm) + " " + std::to_string(c.quiet));
        for (const bool raised : {false, true}) {
            cardforms::StatusState state;
            state.now = kNow;
            state.kept = {Liveness::Fresh, kNow, ""};
            state.alarms = {
                {&findAlarm(c.alarm), true, c.setting, raised ? c.raised : c.quiet, raised}};
            const std::string line = cardforms::checkStatus(state).line;
            const auto items = readPerformanceData(line.substr(line.find(" | ") + 3));
            ASSERT_EQ(items.size(), 1U);
            EXPECT_EQ(items[0].label, c.label);
            ASSERT_TRUE(items[0].critical);
            EXPECT_FALSE(items[0].warning);
            EXPECT_EQ(items[0].critical->alerts(items[0].value), raised);
            EXPECT_EQ(items[0].minimum, c.minimum);
            EXPECT_EQ(items[0].maximum, c.maximum);
        }
    }
}

// The labels of the performance data of `state`'s verdict ("temperature", "load").
std::set<std::string> performanceLabels(const cardforms::StatusState& state) {
    const std::string line = cardforms::checkStatus(state).line;
    std::set<std::string> labels;
    const auto bar = line.find(" | ");
    std::istringstream items(bar == std::string::npos ? "" : line.substr(bar + 3));
    for (std::string item; items >> item;) {
        labels.insert(item.substr(0, item.find('=')));
    }
    return labels;
}

// Every alarm of the card model with a threshold has its own item of performance data; the
// replacement alarm, whose measure is a date, has none.
TEST(StatusCheckTest, EveryAlarmOfTheCardModelWithAThresholdHasItsPerformanceData) {
    cardforms::StatusState all;
    all.now = kNow;
    all.kept = {Liveness::Fresh, kNow, ""};
    for (const auto& alarm : cardmodel::alarms()) {
        all.alarms.push_back(AlarmState{&alarm, true, 1, 1.0, false});
    }
    const auto labels = performanceLabels(all);
    std::set<std::string> owned;
    for (std::size_t i = 0; i < all.alarms.size(); ++i) {
        SCOPED_TRACE(all.alarms[i].alarm->name);
        cardforms::StatusState unmeasured = all;
        unmeasured.alarms[i].measure.reset();
        std::set<std::string> gone;
        for (const auto& label : labels) {
            if (performanceLabels(unmeasured).count(label) == 0) {
                gone.insert(label);
            }
        }
        EXPECT_EQ(gone.size(), all.alarms[i].alarm->hasThreshold() ? 1U : 0U);
        for (const auto& label : gone) {
            EXPECT_TRUE(owned.insert(label).second) << label << " is another alarm's too";
        }
    }
}

// The clock's state is said in the line; it makes the verdict a WARNING only when asked, and
// never lowers a worse one.
TEST(StatusCheckTest, AnUnsynchronisedClockIsSaidAndWarnsOnlyWhenAsked) {
    using Clock = cardforms::ClockState;
    struct Case {
        std::vector<std::string> active;
        Clock::Sync sync;
        bool warn;
        CheckResult::Code code;
        std::string text;
    };
    const Case cases[] = {
        {{}, Clock::Synchronised, true, CheckResult::Ok, "CARD OK - no alarm active"},
        {{}, Clock::Unknown, true, CheckResult::Ok, "CARD OK - no alarm active"},
        {{},
         Clock::Unsynchronised,
         false,
         CheckResult::Ok,
         "CARD OK - no alarm active, clock not synchronised"},
        {{},
         Clock::Unsynchronised,
         true,
         CheckResult::Warning,
         "CARD WARNING - no alarm active, clock not synchronised"},
        {{"overheat"},
         Clock::Unsynchronised,
         true,
         CheckResult::Critical,
         "CARD CRITICAL - overheat, clock not synchronised"},
        {{"replacement"},
         Clock::Unsynchronised,
         true,
         CheckResult::Warning,
         "CARD WARNING - replacement date reached, clock not synchronised"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cardforms::StatusState state;
        state.now = kNow;
        state.kept = {Liveness::Fresh, kNow, ""};
        state.alarms = alarms(c.active);
        state.clock.sync = c.sync;
        const CheckResult result = cardforms::checkStatus(state, c.warn);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.line.substr(0, result.line.find(" | ")), c.text);
    }
}

TEST(StatusCheckTest, AFailureIsUnknownWithoutPerformanceData) {
    const CheckResult result = cardforms::checkFailed("no data store at /x/store.db");
    EXPECT_EQ(result.code, CheckResult::Unknown);
    EXPECT_EQ(result.line, "CARD UNKNOWN - no data store at /x/store.db");
}

} // namespace
