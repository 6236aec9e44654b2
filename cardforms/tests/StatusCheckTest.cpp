// status --check: the Monitoring Plugins' verdict on the card's alarm states.
#include "cardforms/StatusCheck.h"
#include "cardforms/AlarmCatalog.h"
#include "testsupport/TimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(line.substr(line.find(" | ") + 3), "temperature=50.25;;45 load=40%;; charge=80%;;20");

    state.alarms = alarms({});
    const std::string all = cardforms::checkStatus(state).line;
    EXPECT_EQ(all.substr(all.find(" | ") + 3),
              "temperature=50.25;;45 load=40%;;80 charge=80%;;20 runtime=1800s;;300");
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

TEST(StatusCheckTest, AFailureIsUnknownWithoutPerformanceData) {
    const CheckResult result = cardforms::checkFailed("no data store at /x/store.db");
    EXPECT_EQ(result.code, CheckResult::Unknown);
    EXPECT_EQ(result.line, "CARD UNKNOWN - no data store at /x/store.db");
}

} // namespace
