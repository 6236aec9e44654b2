// The operator's view through the built cdsctl: status, the schedule, alarm and lcm edits, JSON
// and help on every command, and stores that only seed creates.
#include "cdsctl/tests/CdsctlStoreTest.h"
#include "testsupport/RawSql.h"
#include "testsupport/TimeZone.h"

#include "cardmodel/Alarms.h"
#include "cdsapi/StoreAdmin.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/timex.h>
#include <unistd.h>

namespace {

using cdsctl_test::Args;
using cdsctl_test::kTemperature;
using nlohmann::json;

const std::string kPowerBank = "20/BackupSystem/BackupSystem.PowerBank:";

// Columns a terminal gives `line`: UTF-8 continuation bytes take none.
std::size_t columns(const std::string& line) {
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The lines of `text` wider than 80 columns.
std::vector<std::string> wideLines(const std::string& text) {
    std::vector<std::string> wide;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (columns(line) > 80) {
            wide.push_back(line);
        }
    }
    return wide;
}

class OperatorViewTest : public cdsctl_test::CdsctlStoreTest {
protected:
    // Times in the child processes' output read in UTC.
    testsupport::ScopedTimeZone mZone{"UTC0"};

    void run(const Args& args, const std::string& input = {}) {
        const auto result = cdsctl(args, input);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    json settings(const std::string& key) {
        const auto result = cdsctl({"settings", "get", key});
        EXPECT_EQ(result.status, 0) << result.err;
        return json::parse(result.out);
    }
    void audit(const std::string& text, const std::string& source, std::int64_t time) {
        cdsapi::StoreAdmin store(mStore.path());
        cdsapi::AuditRecord record;
        record.time = time;
        record.text = text;
        record.source = source;
        store.appendAudit(record);
    }
};

// The screen's row of an alarm, blanks squeezed.
std::string rowOf(const std::string& text, const std::string& title) {
    const std::size_t start = text.find("  " + title + " ");
    std::string row;
    for (std::size_t i = start + 2; start != std::string::npos && text[i] != '\n'; ++i) {
        if (text[i] != ' ' || row.back() != ' ') {
            row += text[i];
        }
    }
    return row;
}

TEST_F(OperatorViewTest, StatusShowsEveryAlarmStateBatteryLifeSchedulesAndStartedTests) {
    seedExamples();
    // Status channels as cardalarmd leaves them: overheat active, backup time quiet, the
    // replacement date computed; the capacity alarm's status never written; overload disabled.
    run({"set", kTemperature, "50"});
    run({"set", "20/Environment:PowerDistribution.Status.DeviceOverheatByCard", "true", "--create",
         "--kind", "bool"});
    run({"set", kPowerBank + "PowerDistribution.Status.BatteryBackupTimeLowByCard", "false",
         "--create", "--kind", "bool"});
    run({"set", kPowerBank + "PowerDistribution.Status.LcmExpiredByCard", "false", "--create",
         "--kind", "bool"});
    run({"set", kPowerBank + "PowerDistribution.Status.LcmReplacementDate", "1861920000",
         "--create", "--kind", "int32"});
    run({"alarm", "set", "overload", "--disable"});
    for (int i = 1; i <= 7; ++i) {
        audit("Start Battery Test: test-type=QuickTest; duration=" + std::to_string(i),
              "kiv-schedule", 1799990000 + i);
    }
    audit("operator logged in", "web", 1799990100);

    const auto text = cdsctl({"status"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::pair<std::string, std::string> rows[] = {
        {"backup time low", "backup time low backup-time yes 5 min 30 min ok"},
        {"battery capacity low", "battery capacity low capacity yes 20 % 80 % unknown"},
        {"replacement date reached",
         "replacement date reached replacement yes - 2029-01-01 00:00:00 ok"},
        {"overheat", "overheat overheat yes 45 °C 50 °C ACTIVE"},
        {"overload", "overload overload no 80 % load 40 % load off"},
    };
    for (const auto& [title, row] : rows) {
        EXPECT_EQ(rowOf(text.out, title), row) << text.out;
    }
    for (const std::string part :
         {"installed    2024-01-01 00:00:00", "lifetime     60 months",
          "replacement  2029-01-01 00:00:00 (", "  1  1   yes      quick  -         weekly",
          "2030-01-07 02:00:00", "duration=3\n", "duration=7\n"}) {
        EXPECT_NE(text.out.find(part), std::string::npos) << part << "\nin\n" << text.out;
    }
    // The last five started tests, nothing else from the audit trail; no colours in a pipe.
    EXPECT_EQ(text.out.find("duration=2\n"), std::string::npos);
    EXPECT_EQ(text.out.find("logged in"), std::string::npos);
    EXPECT_EQ(text.out.find('\033'), std::string::npos);

    const auto object = cdsctl({"status", "--json"});
    ASSERT_EQ(object.status, 0) << object.err;
    const auto status = json::parse(object.out);
    ASSERT_EQ(status["alarms"].size(), 5U);
    EXPECT_EQ(status["alarms"][3]["name"], "overheat");
    EXPECT_EQ(status["alarms"][3]["threshold"], 45);
    EXPECT_EQ(status["alarms"][3]["active"], true);
    EXPECT_EQ(status["alarms"][1]["active"], nullptr);
    EXPECT_EQ(status["alarms"][0]["measure"], 30);
    EXPECT_EQ(status["alarms"][4]["enabled"], false);
    EXPECT_EQ(status["alarms"][2]["measure"], nullptr);
    EXPECT_EQ(status["alarms"][2]["replacement_date"], 1861920000);
    EXPECT_EQ(status["battery"]["installed"], 1704067200);
    EXPECT_EQ(status["battery"]["replacement_date_text"], "2029-01-01 00:00:00");
    EXPECT_EQ(status["schedules"][0]["start"], 1893981600);
    EXPECT_EQ(status["schedules"][0]["recurrence"], "weekly");
    EXPECT_EQ(status["started_tests"].size(), 5U);
    EXPECT_LE(std::abs(status["now"].get<std::int64_t>() - std::time(nullptr)), 60);

    // The clock as this machine's kernel says it, read the way timedatectl reads it.
    struct timex kernel {};
    ASSERT_GE(adjtimex(&kernel), 0);
    const bool synchronised = kernel.maxerror < 16000000;
    EXPECT_EQ(status["clock"]["synchronised"], synchronised) << status["clock"];
    EXPECT_EQ(status["clock"]["reason"], nullptr);
    EXPECT_NE(text.out.find(synchronised ? "  system clock  synchronised"
                                         : "  system clock  NOT synchronised\n"),
              std::string::npos)
        << text.out;
    const auto check = cdsctl({"status", "--check", "--clock-warning"});
    EXPECT_EQ(check.out.find(", clock not synchronised") != std::string::npos, !synchronised)
        << check.out;
}

// A measure that another writer left damaged is said to be unreadable, never shown as a number it
// is not: get fails saying why, ls and status show it as unreadable with the reason, and the other
// channels read as they are.
TEST_F(OperatorViewTest, ADamagedValueIsSaidToBeUnreadable) {
    seedExamples();
    const std::string charge = "PowerDistribution.Measure.StateOfCharge";
    const std::string remaining = "PowerDistribution.Measure.RemainingTime";
    const struct Case {
        const char* channel;
        const char* sql;
        const char* why;     // what get says
        const char* measure; // what status says (nullptr: the measure reads as a number)
    } cases[] = {
        {"PowerDistribution.Measure.StateOfCharge", "kind = 5, value = 'abc'",
         "value of kind float stored as text", "value of kind float stored as text"},
        {"PowerDistribution.Measure.StateOfCharge", "kind = 5, value = x'01'",
         "float value of 1 bytes instead of 4", "float value of 1 bytes instead of 4"},
        {"PowerDistribution.Measure.StateOfCharge", "kind = 5, value = 150", nullptr,
         "150, out of its range (0 to 100)"},
        {"PowerDistribution.Measure.StateOfCharge", "kind = 5, value = -5", nullptr,
         "-5, out of its range (0 to 100)"},
        {"PowerDistribution.Measure.StateOfCharge", "kind = 5, value = x'0000c07f'", nullptr,
         "nan, out of its range (0 to 100)"},
        {"PowerDistribution.Measure.RemainingTime", "kind = 3, value = -60",
         "value of kind uint32 out of its range: -60",
         "value of kind uint32 out of its range: -60"},
        {"PowerDistribution.Measure.RemainingTime", "kind = 3, value = 4294967396",
         "value of kind uint32 out of its range: 4294967396",
         "value of kind uint32 out of its range: 4294967396"},
        {"PowerDistribution.Measure.RemainingTime", "kind = 3, value = 42.5",
         "value of kind uint32 stored as a real", "value of kind uint32 stored as a real"},
    };
    const std::string baseline = cdsctl({"status"}).out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        testsupport::rawSql(mStore.path(), std::string("UPDATE channels SET ") + c.sql +
                                               " WHERE name = '" + c.channel + "'");
        const std::string ref = kPowerBank + c.channel;
        const bool onCharge = std::string(c.channel) == charge;
        const auto got = cdsctl({"get", ref});
        if (c.why != nullptr) {
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out, "");
            EXPECT_EQ(got.err, "cdsctl: the value of " + std::string(c.channel) +
                                   " on device 20/BackupSystem/BackupSystem.PowerBank cannot be "
                                   "read: " +
                                   c.why + "\n");
            EXPECT_EQ(cdsctl({"get", "--json", ref}).err, got.err);
            const auto listed = cdsctl({"ls", "20/BackupSystem/BackupSystem.PowerBank"});
            EXPECT_NE(
                listed.out.find("  " + std::string(c.channel) + " = unreadable: " + c.why + "\n"),
                std::string::npos)
                << listed.out;
        } else {
            EXPECT_EQ(got.status, 0) << got.err;
        }
        const auto status = cdsctl({"status"});
        EXPECT_EQ(status.status, 0) << status.err;
        const std::string title = onCharge ? "battery capacity low" : "backup time low";
        const std::string other = onCharge ? "backup time low" : "battery capacity low";
        std::string row = rowOf(baseline, title);
        const std::string shown = onCharge ? "80 %" : "30 min";
        ASSERT_NE(row.find(shown), std::string::npos) << baseline;
        EXPECT_EQ(rowOf(status.out, title),
                  row.replace(row.find(shown), shown.size(), "unreadable"))
            << status.out;
        EXPECT_EQ(rowOf(status.out, other).find("unreadable"), std::string::npos) << status.out;
        EXPECT_NE(status.out.find(title + ": the measure cannot be read: " + c.measure + "\n"),
                  std::string::npos)
            << status.out;
        testsupport::rawSql(mStore.path(),
                            "UPDATE channels SET kind = 5, value = 80.0 WHERE name = '" + charge +
                                "'");
        testsupport::rawSql(mStore.path(),
                            "UPDATE channels SET kind = 3, value = 1800 WHERE name = '" +
                                remaining + "'");
    }
}

TEST_F(OperatorViewTest, ScheduleEditsRoundTripThroughTheSettingsRecord) {
    seedExamples();
    const auto list = [this] {
        const auto result = cdsctl({"schedule", "list", "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        return json::parse(result.out);
    };
    const auto added = cdsctl({"schedule", "add", "--start", "2037-01-04 09:30", "--type",
                               "duration", "--duration", "5m", "--recurrence", "monthly"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "added schedule 2 (id 2): duration 5 min monthly from 2037-01-04 "
                         "09:30:00\n");
    auto element = settings("KIV_SCHEDULE_SERVICE")["schedule_service"]["battery_test"][2];
    EXPECT_EQ(element["id"]["value"], 2);
    EXPECT_EQ(element["enable"]["value"], true);
    EXPECT_EQ(element["test_type"]["value"], 2);
    EXPECT_EQ(element["duration"]["value"], 300);
    EXPECT_EQ(element["recurrence"]["value"], 2);
    EXPECT_EQ(element["start_time"]["value"], 2114674200);

    run({"schedule", "set", "id:2", "--type", "quick", "--start", "2114674201"});
    run({"schedule", "disable", "1"});
    const auto schedules = list();
    ASSERT_EQ(schedules.size(), 2U);
    EXPECT_EQ(schedules[0]["enabled"], false);
    EXPECT_EQ(schedules[1]["type"], "quick");
    EXPECT_EQ(schedules[1]["duration_seconds"], 0); // a quick test has none
    EXPECT_EQ(schedules[1]["start"], 2114674201);
    EXPECT_EQ(schedules[1]["recurrence"], "monthly");

    // Removing moves the later schedules up; the unused first element stays.
    const auto removed = cdsctl({"schedule", "remove", "1"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out.rfind("removed schedule 1 (id 1): quick weekly from ", 0), 0U);
    const auto record = settings("KIV_SCHEDULE_SERVICE")["schedule_service"]["battery_test"];
    ASSERT_EQ(record.size(), 2U);
    EXPECT_EQ(record[1]["id"]["value"], 2);
    run({"schedule", "enable", "1"});
    EXPECT_EQ(list()[0]["enabled"], true);
    const auto text = cdsctl({"schedule", "list"});
    EXPECT_NE(text.out.find("  1  2   yes      quick  -         monthly     2037-01-04 09:30:01"),
              std::string::npos)
        << text.out;
}

TEST_F(OperatorViewTest, EditsThatDoNotValidateWriteNothing) {
    seedExamples();
    struct Case {
        Args args;
        int status;
        std::string error;
    };
    const Case cases[] = {
        // A refused time is said as the operator's local time, not as seconds.
        {{"schedule", "add", "--start", "2020-01-01 10:00"},
         1,
         "start time 2020-01-01 10:00:00 is not in the future"},
        // The settings refuse it, or on the card the time itself cannot be held: both say so.
        {{"schedule", "add", "--start", "2040-01-01"}, 1, "cannot hold"},
        {{"schedule", "add", "--start", "2037-01-01", "--type", "weekly"},
         1,
         "invalid test type \"weekly\" (expected quick, until-low, duration)"},
        {{"schedule", "add", "--start", "2037-01-01", "--recurrence", "daily"},
         1,
         "invalid recurrence"},
        {{"schedule", "add", "--start", "2037-01-01", "--type", "duration"}, 1, "needs --duration"},
        {{"schedule", "add", "--start", "2037-01-01", "--duration", "5m"}, 1, "takes no duration"},
        {{"schedule", "add", "--start", "2037-01-01", "--type", "duration", "--duration", "25h"},
         1,
         "invalid duration"},
        {{"schedule", "set", "2", "--start", "2037-01-01"}, 1, "no schedule 2 (there is 1"},
        {{"schedule", "set", "id:9", "--start", "2037-01-01"}, 1, "no schedule with id 9"},
        {{"schedule", "remove", "3"}, 1, "no schedule 3"},
        {{"schedule", "set", "1", "--duration", "60"}, 1, "takes no duration"},
        {{"alarm", "set", "overheat", "150.5"}, 1, "expected 0 to 150 °C"},
        {{"alarm", "set", "overheated", "45"}, 1, "no alarm \"overheated\" (the alarms are "},
        {{"alarm", "set", "replacement", "5"}, 1, "has no threshold"},
        {{"lcm", "set", "--lifetime", "-1"}, 1, "invalid lifetime"},
        {{"lcm", "set", "--installed", "2037-06-01", "--lifetime", "12"},
         1,
         "past what the card's time can hold"},
        {{"lcm", "set", "--installed", "2025-02-30"}, 1, "no such date"},
        {{"schedule", "add"}, 2, "schedule add needs --start"},
        {{"schedule", "set", "1"}, 2, "schedule set needs"},
        {{"schedule", "set", "0", "--start", "2037-01-01"}, 2, "invalid schedule \"0\""},
        {{"schedule", "frob"}, 2, "unknown schedule command"},
        {{"alarm", "set", "overheat"}, 2, "needs a threshold, --enable or --disable"},
        {{"alarm", "set", "overheat", "--enable", "--disable"}, 2, "exclude each other"},
        {{"lcm", "set"}, 2, "lcm set needs"},
    };
    const std::string before = dump();
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& arg : c.args) {
            trace += arg + " ";
        }
        SCOPED_TRACE(trace);
        const auto result = cdsctl(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        if (c.status == 2) {
            EXPECT_NE(result.err.find("usage: cdsctl [--store PATH] " + c.args[0]),
                      std::string::npos)
                << result.err;
        } else {
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
        EXPECT_EQ(dump(), before);
    }
}

TEST_F(OperatorViewTest, AlarmAndBatteryEditsChangeOnlyTheirFields) {
    seedExamples();
    struct Case {
        Args args;
        std::string out;
        std::vector<std::pair<std::string, json>> changed; // below power_misc
    };
    const Case cases[] = {
        {{"alarm", "set", "overheat", "47.25", "--disable"},
         "overheat: disabled, threshold 47.25 °C\n",
         {{"/device_overheated/enable/value", false},
          {"/device_overheated/threshold/value", 4725}}},
        {{"alarm", "set", "backup-time", "10"},
         "backup-time: enabled, threshold 10 min\n",
         {{"/battery_time_low/threshold/value", 10}}},
        {{"alarm", "set", "replacement", "--disable"},
         "replacement: disabled\n",
         {{"/battery_lcm/enable/value", false}}},
        {{"lcm", "set", "--installed", "2025-03-01", "--lifetime", "48", "--enable"},
         "battery installed 2025-03-01 00:00:00, lifetime 48 months, replacement alarm enabled\n",
         {{"/battery_lcm/enable/value", true},
          {"/battery_lcm/installation_date/value", 1740787200},
          {"/battery_lcm/lifetime_months/value", 48}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        auto expected = settings("KIV_POWER_MISC");
        for (const auto& [pointer, value] : c.changed) {
            expected["power_misc"][json::json_pointer(pointer)] = value;
        }
        const auto result = cdsctl(c.args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(settings("KIV_POWER_MISC"), expected);
    }
}

// lcm set accepts a lifetime exactly when cardalarmd can hold the replacement date it gives: the
// card model's rule, which keeps the installation's daylight-saving flag. Near the last 32-bit
// second (2038-01-19 03:14:07 UTC) that flag decides: installed in Sydney's winter, a January
// date is read in standard time, an hour later than the summer time that January has; installed
// in Berlin's summer, an hour earlier than January's standard time.
TEST_F(OperatorViewTest, TheLifetimeIsCheckedWithCardalarmdsRuleAcrossDaylightSaving) {
    for (const char* zone : {"Australia/Sydney", "Europe/Berlin"}) {
        if (access(("/usr/share/zoneinfo/" + std::string(zone)).c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no tzdata for " << zone;
        }
    }
    seedExamples();
    struct Case {
        const char* zone;
        const char* installed; // local time; 6 months on is 19 January 2038 at that hour
        bool accepted;
    };
    const Case cases[] = {
        {"Australia/Sydney", "2037-07-19 13:00", true},  // 03:00 UTC
        {"Australia/Sydney", "2037-07-19 14:00", false}, // 04:00 UTC, past the last second
        {"Europe/Berlin", "2037-07-19 04:30", true},     // 02:30 UTC
        {"Europe/Berlin", "2037-07-19 05:30", false},    // 03:30 UTC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.installed);
        testsupport::ScopedTimeZone::set(c.zone);
        const std::string before = dump();
        const auto result = cdsctl({"lcm", "set", "--installed", c.installed, "--lifetime", "6"});
        if (c.accepted) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, "battery installed " + std::string(c.installed) +
                                      ":00, lifetime 6 months, replacement alarm enabled\n");
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "cdsctl: the replacement date, 6 months after " +
                                      std::string(c.installed) +
                                      ":00, is past what the card's time can hold\n");
            EXPECT_EQ(dump(), before);
        }
    }
}

// Only seed creates a store: every other command, with a path where there is none, says so
// and leaves no file behind (nor the store's side files).
TEST_F(OperatorViewTest, OnlySeedCreatesAStore) {
    const std::string path = mStore.file("typo.db");
    const Args cases[] = {
        {"set", kTemperature, "50"},
        {"set", "1:New", "1", "--create", "--kind", "int32"},
        {"settings", "set", "KIV_POWER_MISC", "-"},
        {"schedule", "add", "--start", "2037-01-01"},
        {"schedule", "disable", "1"},
        {"schedule", "list"},
        {"alarm", "set", "overheat", "45"},
        {"alarm", "list"},
        {"lcm", "set", "--lifetime", "48"},
        {"status"},
        {"watch"},
        {"get", kTemperature, "--json"},
        {"ls", "--refs"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + " " + args.back());
        Args all = {"--store", path};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = testsupport::run(CDSCTL_PATH, all, "{}");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "cdsctl: no data store at " + path + " (cdsctl seed creates one)\n");
        EXPECT_TRUE(std::filesystem::is_empty(mStore.dir()));
    }
    const auto seeded = testsupport::run(CDSCTL_PATH, {"--store", path, "seed", "-"}, "{}");
    EXPECT_EQ(seeded.status, 0) << seeded.err;
    EXPECT_TRUE(std::filesystem::exists(path));
}

// A negative lifetime is no date cardalarmd computes, and it is its to report; only another writer
// stores one. An edit of the installation date beside it is no date past the card's time either:
// it is taken, and the lifetime stays as it was.
TEST_F(OperatorViewTest, TheInstallationDateIsTakenBesideANegativeLifetime) {
    seedExamples();
    json record = settings("KIV_POWER_MISC");
    record["power_misc"]["battery_lcm"]["lifetime_months"]["value"] = -3;
    run({"settings", "set", "KIV_POWER_MISC", "-"}, record.dump());
    const auto result = cdsctl({"lcm", "set", "--installed", "2025-03-01"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "battery installed 2025-03-01 00:00:00, lifetime -3 months, replacement alarm "
              "enabled\n");
}

// alarm's help names every alarm of the card model with its unit ("overheat (degrees Celsius"),
// whichever line the wrapping puts it on.
TEST_F(OperatorViewTest, AlarmHelpNamesEveryAlarmOfTheCardModel) {
    const auto help = testsupport::run(CDSCTL_PATH, {"help", "alarm"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::string text = help.out;
    std::replace(text.begin(), text.end(), '\n', ' ');
    for (const auto& alarm : cardmodel::alarms()) {
        EXPECT_NE(text.find(" " + std::string(alarm.name) + " ("), std::string::npos)
            << alarm.name << " in\n"
            << help.out;
    }
}

TEST_F(OperatorViewTest, EveryCommandAnswersHelpWithoutAStore) {
    const auto commands = testsupport::run(CDSCTL_PATH, {"__complete", "--", ""});
    ASSERT_EQ(commands.status, 0);
    std::vector<std::string> names;
    for (std::size_t at = 0, end; (end = commands.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
        names.push_back(commands.out.substr(at, end - at));
    }
    ASSERT_GE(names.size(), 12U) << commands.out;
    const std::string missing = mStore.file("none.db");
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto help = testsupport::run(CDSCTL_PATH, {"help", name});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(wideLines(help.out), std::vector<std::string>{}); // an 80-column terminal
        EXPECT_EQ(help.out.rfind("usage: cdsctl [--store PATH] " + name, 0), 0U) << help.out;
        // The same help however it is asked for, before any other argument is looked at.
        for (const Args& args : {Args{name, "--help"}, Args{name, "-h"},
                                 Args{"--store", missing, name, "list", "--help"},
                                 Args{name, "--json", "--bogus", "--help"}}) {
            const auto asked = testsupport::run(CDSCTL_PATH, args);
            EXPECT_EQ(asked.status, 0) << asked.err;
            EXPECT_EQ(asked.out, help.out);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    const auto all = testsupport::run(CDSCTL_PATH, {"help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(wideLines(all.out), std::vector<std::string>{});
    for (const auto& name : names) {
        EXPECT_NE(all.out.find("\n  " + name + " "), std::string::npos) << name;
    }
    EXPECT_EQ(testsupport::run(CDSCTL_PATH, {"help", "frob"}).status, 2);
    const auto version = testsupport::run(CDSCTL_PATH, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("cdsctl ") + CDSCTL_VERSION + "\n");
}

// schedule, alarm and lcm alone list, as their list does: what an operator looks at first. lcm's
// list is the battery's settings, which only status showed.
TEST_F(OperatorViewTest, ScheduleAlarmAndLcmAloneList) {
    seedExamples();
    for (const char* command : {"schedule", "alarm", "lcm"}) {
        SCOPED_TRACE(command);
        const auto alone = cdsctl({command});
        const auto list = cdsctl({command, "list"});
        EXPECT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(alone.out, "");
        EXPECT_EQ(alone.out, list.out);
    }
    EXPECT_EQ(cdsctl({"lcm"}).out, "  installed    2024-01-01 00:00:00\n"
                                   "  lifetime     60 months\n"
                                   "  replacement  not known (cardalarmd has not computed it)\n"
                                   "  alarm        enabled\n");
    run({"set", kPowerBank + "PowerDistribution.Status.LcmReplacementDate", "1861920000",
         "--create", "--kind", "int32"});
    run({"lcm", "set", "--disable"});
    const auto lcm = cdsctl({"lcm", "list"});
    EXPECT_NE(lcm.out.find("  replacement  2029-01-01 00:00:00 (in "), std::string::npos)
        << lcm.out;
    EXPECT_NE(lcm.out.find("  alarm        disabled\n"), std::string::npos) << lcm.out;
    EXPECT_EQ(cdsctl({"lcm", "list", "extra"}).status, 2);
}

// Blanks squeezed, so that rows compare without their column widths.
std::string squeezed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ' || (!out.empty() && out.back() != ' ' && out.back() != '\n')) {
            out += c;
        }
    }
    return out;
}

// The listings show what the operator types and reads: each alarm's name for alarm set beside
// its title, the replacement date as a time, a weekly test's weekday and each test's last start.
TEST_F(OperatorViewTest, ListingsShowNamesTimesAndLastStarts) {
    seedExamples();
    const auto alarms = cdsctl({"alarm", "list"});
    ASSERT_EQ(alarms.status, 0) << alarms.err;
    const std::pair<std::string, std::string> names[] = {
        {"backup time low", "backup-time"},
        {"battery capacity low", "capacity"},
        {"replacement date reached", "replacement"},
        {"overheat", "overheat"},
        {"overload", "overload"}};
    for (const auto& [title, name] : names) {
        EXPECT_EQ(rowOf(alarms.out, title).rfind(title + " " + name + " yes ", 0), 0U)
            << alarms.out;
    }

    const std::string date = kPowerBank + "PowerDistribution.Status.LcmReplacementDate";
    const std::pair<std::string, std::string> dates[] = {
        {"1861920000", "2029-01-01 00:00:00 (int32 1861920000)"},
        {"2147483647", "not known (int32 2147483647)"}, // cardalarmd's "no date"
        {"-1", "1969-12-31 23:59:59 (int32 -1)"},
    };
    for (const auto& [value, shown] : dates) {
        run({"set", date, value, "--create", "--kind", "int32"});
        const auto ls = cdsctl({"ls", "20/BackupSystem"});
        EXPECT_NE(ls.out.find("  PowerDistribution.Status.LcmReplacementDate = " + shown + "\n"),
                  std::string::npos)
            << ls.out;
        EXPECT_EQ(cdsctl({"get", date}).out, value + "\n"); // get stays the number
    }

    // The example's weekly test (Mondays 02:00), last started a week before its next start, and
    // a monthly one never started.
    auto record = settings("KIV_SCHEDULE_SERVICE");
    record["schedule_service"]["battery_test"][1]["last_scheduled_time"]["value"] = 1893376800;
    const std::string file = writeFile("schedules.json", record.dump());
    run({"settings", "set", "KIV_SCHEDULE_SERVICE", file});
    run({"schedule", "add", "--start", "2037-01-04 09:30", "--recurrence", "monthly"});
    const auto list = squeezed(cdsctl({"schedule"}).out);
    EXPECT_NE(list.find("# ID ENABLED TYPE DURATION RECURRENCE NEXT START LAST START\n"
                        "1 1 yes quick - weekly (Mon) 2030-01-07 02:00:00 2029-12-31 02:00:00\n"
                        "2 2 yes quick - monthly 2037-01-04 09:30:00 never\n"),
              std::string::npos)
        << list;
}

TEST_F(OperatorViewTest, ReadingCommandsGiveJson) {
    seedExamples();
    const auto get = cdsctl({"get", kTemperature, "--json"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(json::parse(get.out),
              json({{"ref", kTemperature}, {"kind", "float"}, {"value", 25}, {"text", "25"}}));
    run({"set", kTemperature, "nan"});
    EXPECT_EQ(json::parse(cdsctl({"get", kTemperature, "--json"}).out)["value"], nullptr);

    const auto ls = cdsctl({"ls", "20/Outputs", "--json"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    const auto devices = json::parse(ls.out);
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_EQ(devices[1]["path"], "20/Outputs/Outputs.1");
    EXPECT_EQ(devices[1]["channels"][0], json({{"name", "PowerDistribution.Measure.PercentLoad"},
                                               {"kind", "float"},
                                               {"value", 40},
                                               {"text", "40"},
                                               {"alarm", false}}));

    EXPECT_EQ(cdsctl({"ls", "20/Outputs", "--refs"}).out,
              "20/Outputs/Outputs.1:PowerDistribution.Measure.PercentLoad\n");
    EXPECT_EQ(json::parse(cdsctl({"settings", "ls", "--json"}).out),
              json({"KIV_POWER_MISC", "KIV_SCHEDULE_SERVICE"}));
    const auto alarms = json::parse(cdsctl({"alarm", "list", "--json"}).out);
    EXPECT_EQ(alarms[3]["threshold"], 45);

    // The completion asks the store named on its command line.
    const auto keys = cdsctl({"__complete", "--", "settings", "get", ""});
    EXPECT_EQ(keys.out, "KIV_POWER_MISC\nKIV_SCHEDULE_SERVICE\n");
    const auto refs = cdsctl({"__complete", "--", "get", ""});
    EXPECT_NE(refs.out.find(kTemperature + "\n"), std::string::npos) << refs.out;
}

} // namespace
