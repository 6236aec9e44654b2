#include "cardforms/StatusReport.h"
#include "cardforms/AlarmCatalog.h"
#include "cardforms/JsonVocabulary.h"
#include "testsupport/TimeZone.h"

#include "cardmodel/ReplacementDate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using cardforms::AlarmState;
using cardforms::findAlarm;
using cardforms::Liveness;
using cardforms::StatusState;

const Liveness kFresh{Liveness::Fresh, 1000, ""};

constexpr std::int64_t kNow = 1800000000; // 2027-01-15 08:00:00 UTC

// The table row of `title` in `text`, blanks squeezed to one.
std::string rowOf(const std::string& text, const std::string& title) {
    const std::size_t start = text.find("  " + title + " ");
    if (start == std::string::npos) {
        return "";
    }
    std::string row;
    for (std::size_t i = start + 2; i < text.size() && text[i] != '\n'; ++i) {
        if (text[i] != ' ' || row.back() != ' ') {
            row += text[i];
        }
    }
    return row;
}

TEST(StatusReportTest, EachAlarmStateInRealUnits) {
    const testsupport::ScopedTimeZone zone("UTC0");
    struct Case {
        std::string alarm;
        bool enabled;
        std::int32_t setting;
        std::optional<double> measure;
        std::optional<bool> active;
        std::string row;       // as the screen shows it
        nlohmann::json fields; // the members that --json gives for it
    };
    const Case cases[] = {
        {"overheat",
         true,
         4550,
         50.0,
         true,
         "overheat overheat yes 45.5 °C 50 °C ACTIVE",
         {{"threshold", 45.5},
          {"unit", "°C"},
          {"measure", 50.0},
          {"replacement_date", nullptr},
          {"active", true}}},
        {"overheat",
         true,
         4500,
         25.0,
         false,
         "overheat overheat yes 45 °C 25 °C ok",
         {{"threshold", 45}, {"measure", 25.0}, {"active", false}}},
        // Disabled: cardalarmd clears the status, the screen says it is off.
        {"overload",
         false,
         80,
         40.0,
         false,
         "overload overload no 80 % load 40 % load off",
         {{"enabled", false}, {"threshold", 80}, {"unit", "% load"}}},
        // cardalarmd has not run: no status channel, no measure.
        {"capacity",
         true,
         20,
         std::nullopt,
         std::nullopt,
         "battery capacity low capacity yes 20 % - unknown",
         {{"measure", nullptr}, {"active", nullptr}}},
        // Remaining seconds shown in the threshold's minutes.
        {"backup-time",
         true,
         5,
         1800.0 / 60,
         false,
         "backup time low backup-time yes 5 min 30 min ok",
         {{"threshold", 5}, {"unit", "min"}, {"measure", 30.0}}},
        {"backup-time",
         true,
         5,
         90.0 / 60,
         true,
         "backup time low backup-time yes 5 min 1.5 min ACTIVE",
         {{"measure", 1.5}, {"active", true}}},
        // The replacement alarm's measure is the date cardalarmd computed.
        {"replacement",
         true,
         0,
         1861920000.0,
         false,
         "replacement date reached replacement yes - 2029-01-01 00:00:00 ok",
         {{"threshold", nullptr},
          {"unit", nullptr},
          {"measure", nullptr},
          {"replacement_date", 1861920000},
          {"replacement_date_text", "2029-01-01 00:00:00"}}},
        {"replacement",
         true,
         0,
         2147483647.0,
         false,
         "replacement date reached replacement yes - not known ok",
         {{"measure", nullptr}, {"replacement_date", nullptr}, {"replacement_date_text", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        AlarmState state{&findAlarm(c.alarm), c.enabled, c.setting, c.measure, c.active};
        const std::string text = cardforms::formatAlarms({state}, kFresh, 1000, false);
        EXPECT_EQ(rowOf(text, findAlarm(c.alarm).title), c.row) << text;
        EXPECT_EQ(text.find('\033'), std::string::npos);

        const auto json = nlohmann::json(cardforms::alarmsJson({state}, kFresh))[0];
        EXPECT_EQ(json["name"], c.alarm);
        for (const auto& [name, value] : c.fields.items()) {
            EXPECT_EQ(json[name], value) << name;
        }
    }
}

// The screen names each alarm as alarm set takes it, beside its title.
TEST(StatusReportTest, TheAlarmsHaveANameColumn) {
    const AlarmState state{&findAlarm("backup-time"), true, 5, 30.0, false};
    const std::string text = cardforms::formatAlarms({state}, kFresh, 1000, false);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "  ALARM            NAME         ENABLED  THRESHOLD  MEASURE  STATE");
}

// How long cardalarmd has given no sign of life, in seconds under a minute.
TEST(StatusReportTest, TheStaleLineSaysHowLongInTheRightUnit) {
    const testsupport::ScopedTimeZone zone("UTC0");
    const std::pair<std::int64_t, std::string> cases[] = {
        {22, "22 s"},   {1, "1 s"},       {59, "59 s"},        {60, "1 min"},
        {119, "1 min"}, {3599, "59 min"}, {3600, "1 h 0 min"}, {2 * 86400, "2 days"}};
    for (const auto& [age, expected] : cases) {
        SCOPED_TRACE(age);
        const std::string line = cardforms::keptText({Liveness::Stale, kNow - age, ""}, kNow);
        const std::string from = "no sign of life from cardalarmd for ";
        const auto at = line.find(from);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(line.substr(at + from.size(), line.find(" (the states") - at - from.size()),
                  expected);
    }
}

// The system clock's state on the screen and in the JSON.
TEST(StatusReportTest, TheClockSaysWhetherItIsSynchronisedAndSinceWhen) {
    const testsupport::ScopedTimeZone zone("UTC0");
    using Clock = cardforms::ClockState;
    struct Case {
        Clock clock;
        std::string line;
        nlohmann::json json;
    };
    const Case cases[] = {
        {{Clock::Synchronised, kNow - 60, ""},
         "  system clock  synchronised since 2027-01-15 07:59:00\n",
         {{"synchronised", true},
          {"since", kNow - 60},
          {"since_text", "2027-01-15 07:59:00"},
          {"reason", nullptr}}},
        {{Clock::Synchronised, std::nullopt, ""},
         "  system clock  synchronised\n",
         {{"synchronised", true},
          {"since", nullptr},
          {"since_text", nullptr},
          {"reason", nullptr}}},
        {{Clock::Unsynchronised, std::nullopt, ""},
         "  system clock  NOT synchronised\n",
         {{"synchronised", false},
          {"since", nullptr},
          {"since_text", nullptr},
          {"reason", nullptr}}},
        {{Clock::Unknown, std::nullopt, "adjtimex: Operation not permitted"},
         "  system clock  cannot tell (adjtimex: Operation not permitted)\n",
         {{"synchronised", nullptr},
          {"since", nullptr},
          {"since_text", nullptr},
          {"reason", "adjtimex: Operation not permitted"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StatusState state;
        state.now = kNow;
        state.kept = kFresh;
        state.clock = c.clock;
        const std::string text = cardforms::formatStatus(state, false);
        EXPECT_NE(text.find("Clock\n" + c.line), std::string::npos) << text;
        EXPECT_EQ(nlohmann::json(cardforms::statusJson(state))["clock"], c.json);
    }
}

TEST(StatusReportTest, ColoursOnlyWhenAskedAndWithoutShiftingColumns) {
    const AlarmState active{&findAlarm("overheat"), true, 4500, 50.0, true};
    const AlarmState quiet{&findAlarm("overload"), true, 80, 40.0, false};
    const AlarmState off{&findAlarm("capacity"), false, 20, 80.0, false};
    const std::string plain = cardforms::formatAlarms({active, quiet, off}, kFresh, 1000, false);
    const std::string coloured = cardforms::formatAlarms({active, quiet, off}, kFresh, 1000, true);
    EXPECT_NE(coloured.find("\033[1;31mACTIVE\033[0m"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\033[32mok\033[0m"), std::string::npos);
    EXPECT_NE(coloured.find("\033[2moff\033[0m"), std::string::npos);
    std::string stripped;
    for (std::size_t i = 0; i < coloured.size(); ++i) {
        if (coloured[i] == '\033') {
            i = coloured.find('m', i);
        } else {
            stripped += coloured[i];
        }
    }
    EXPECT_EQ(stripped, plain);
}

TEST(StatusReportTest, BatterySchedulesAndStartedTests) {
    const testsupport::ScopedTimeZone zone("UTC0");
    StatusState state;
    state.now = kNow;
    state.battery = {true, 1704067200, 60, 1861920000};
    state.schedules = {{1, 1, true, 0, 1, 0, 1800003600, 0},
                       {2, 7, false, 2, 2, 300, 1800090000, 1799990000},
                       {3, 8, true, 1, 0, 0, 1799990000, 0}};
    cdsapi::AuditRecord record;
    record.seq = 4;
    record.time = 1799990000;
    record.text = "Start Battery Test: test-type=QuickTest; duration=0";
    state.tests = {record};

    const std::string text = cardforms::formatStatus(state, false);
    for (const std::string expected :
         {"  installed    2024-01-01 00:00:00\n", "  lifetime     60 months\n",
          "  replacement  2029-01-01 00:00:00 (in 716 days)\n",
          // A weekly test names its weekday.
          "  1  1   yes            quick      -         weekly (Fri)  2027-01-15 09:00:00\n",
          "  2  7   no (disabled)  duration   5 min     monthly       2027-01-16 09:00:00\n",
          "  3  8   yes            until-low  -         once          2027-01-15 05:13:20 (past)\n",
          "Last started tests\n  2027-01-15 05:13:20  Start Battery Test"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
    }

    const auto json = cardforms::statusJson(state);
    EXPECT_EQ(json["now"], kNow);
    EXPECT_EQ(json["now_text"], "2027-01-15 08:00:00");
    EXPECT_EQ(json["battery"]["installed"], 1704067200);
    EXPECT_EQ(json["battery"]["replacement_date"], 1861920000);
    EXPECT_EQ(json["battery"]["replacement_reached"], false);
    EXPECT_EQ(json["battery"]["replacement_seconds_left"], 1861920000 - kNow);
    EXPECT_EQ(json["schedules"][1]["enabled"], false);
    EXPECT_EQ(json["schedules"][1]["type"], "duration");
    EXPECT_EQ(json["schedules"][1]["duration_seconds"], 300);
    EXPECT_EQ(json["schedules"][1]["start_text"], "2027-01-16 09:00:00");
    EXPECT_EQ(json["schedules"][1]["last_start"], 1799990000);
    // Never started: null, not 0 (1970).
    EXPECT_EQ(json["schedules"][0]["last_start"], nullptr);
    EXPECT_EQ(json["schedules"][0]["last_start_text"], nullptr);
    // The same record object as audit --json gives.
    EXPECT_EQ(json["started_tests"][0], cardforms::jsonOfAuditRecord(record));
    EXPECT_EQ(json["started_tests"][0]["text"], record.text);
    EXPECT_EQ(json["started_tests"][0]["time_text"], "2027-01-15 05:13:20");

    // A reached date is said so; an unknown one is not shown as a date.
    state.battery.replacement = kNow;
    EXPECT_NE(cardforms::formatStatus(state, false).find("2027-01-15 08:00:00 (reached)"),
              std::string::npos);
    EXPECT_EQ(cardforms::statusJson(state)["battery"]["replacement_reached"], true);
    state.battery.replacement.reset();
    state.schedules.clear();
    state.tests.clear();
    const std::string empty = cardforms::formatStatus(state, false);
    EXPECT_NE(empty.find("replacement  not known"), std::string::npos) << empty;
    EXPECT_NE(empty.find("Battery tests\n  none\n"), std::string::npos) << empty;
    EXPECT_NE(empty.find("Last started tests\n  none\n"), std::string::npos) << empty;
    // Neither a date not read nor cardalarmd's mark of one it could not compute is a date.
    for (const auto replacement : {std::optional<std::int64_t>(),
                                   std::optional<std::int64_t>(cardmodel::kNoReplacementDate)}) {
        state.battery.replacement = replacement;
        const auto unknown = cardforms::statusJson(state)["battery"];
        for (const char* name : {"replacement_date", "replacement_date_text", "replacement_reached",
                                 "replacement_seconds_left"}) {
            EXPECT_EQ(unknown[name], nullptr) << name;
        }
    }
}

} // namespace
