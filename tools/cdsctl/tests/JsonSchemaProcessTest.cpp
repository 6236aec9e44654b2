// The JSON of every reading command of the built cdsctl, and watch's JSON Lines, validated
// against the schemas installed beside the manual pages (doc/json) by the jsonschema module: a
// member renamed, added or of another type in the output, or a schema that no longer says what
// is printed, fails here.
#include "cdsctl/tests/CdsctlStoreTest.h"
#include "testsupport/Process.h"

#include "cardmodel/Alarms.h"
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cdsctl_test::Args;
using cdsctl_test::kTemperature;
using std::chrono::seconds;

const std::string kBank = "20/BackupSystem/BackupSystem.PowerBank:";
const std::string kSchedules = "KIV_SCHEDULE_SERVICE";
const std::string kOverheat = "20/Environment:PowerDistribution.Status.DeviceOverheatByCard";

class JsonSchemaTest : public cdsctl_test::CdsctlStoreTest {
protected:
    void run(const Args& args, const std::string& input = {}) {
        const auto result = cdsctl(args, input);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    void audit(const std::string& text, const std::string& source) {
        cdsapi::StoreAdmin store(mStore.path());
        cdsapi::AuditRecord record;
        record.time = 1799990000;
        record.text = text;
        record.source = source;
        store.appendAudit(record);
    }

    // A store as the daemons leave it, with something of every kind to show: alarms active,
    // quiet and never written, one disabled, the replacement date known, alarm events, started
    // tests and other audit records, a schedule that has started a test and one that has not.
    void seedEverything() {
        seedExamples();
        run({"set", kTemperature, "50"});
        run({"set", kOverheat, "false", "--create", "--kind", "bool"});
        {
            cdsapi::StoreAdmin admin(mStore.path());
            cdsapi::CdsAccessor accessor("JsonSchemaTest", true, mStore.path());
            for (const auto& channel : admin.channels()) {
                if (channel.name == "PowerDistribution.Status.DeviceOverheatByCard" ||
                    channel.name == "PowerDistribution.Measure.Temperature") {
                    accessor.inBand().setChannelAlarmEnabled(channel.id, true);
                }
            }
        }
        run({"set", kOverheat, "true"});  // raised, in the alarm log
        run({"set", kTemperature, "20"}); // changed, on a channel that is no alarm
        run({"set", kBank + "PowerDistribution.Status.BatteryBackupTimeLowByCard", "false",
             "--create", "--kind", "bool"});
        run({"set", kBank + "PowerDistribution.Status.LcmExpiredByCard", "false", "--create",
             "--kind", "bool"});
        run({"set", kBank + cardmodel::kReplacementDateChannel, "1861920000", "--create", "--kind",
             "int32"});
        run({"alarm", "set", "overload", "--disable"});
        run({"schedule", "add", "--start", "2037-01-04 09:30", "--type", "duration", "--duration",
             "5m", "--recurrence", "weekly"});
        // The added schedule as batterytestd leaves it once it has started a test.
        auto record = nlohmann::json::parse(cdsctl({"settings", "get", kSchedules}).out);
        record["schedule_service"]["battery_test"][2]["last_scheduled_time"] = {
            {"value", 1799990000}};
        run({"settings", "set", kSchedules}, record.dump());
        audit("Start Battery Test: test-type=QuickTest; duration=0", "kiv-schedule");
        audit("operator logged in", "web");
    }

    // cardalarmd's sign of life: fresh, an hour old, or none at all.
    enum class Life { Fresh, Stale, None };
    void setLife(Life life) {
        const std::filesystem::path dir = mStore.runtimeDir();
        const std::filesystem::path beat = dir / (std::string(cardmodel::kAlarmKeeper) + ".alive");
        std::filesystem::create_directories(dir);
        std::filesystem::remove(beat);
        if (life == Life::None) {
            return;
        }
        std::ofstream(beat).put('\n');
        const std::time_t when = std::time(nullptr) - (life == Life::Stale ? 3600 : 0);
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, beat.c_str(), times, 0), 0);
    }

    // Runs the command and keeps what it printed, to be validated as SCHEMA.
    void keep(const std::string& schema, const Args& args) {
        const auto result = cdsctl(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string file = writeFile("out" + std::to_string(mPairs.size()), result.out);
        mPairs.push_back(schema + "=" + file);
    }
    void keepText(const std::string& schema, const std::string& text) {
        mPairs.push_back(schema + "=" + writeFile("out" + std::to_string(mPairs.size()), text));
    }

    // Every file kept validates against its schema.
    void validate() {
        Args args = {CDSCTL_VALIDATOR, CDSCTL_SCHEMA_DIR};
        args.insert(args.end(), mPairs.begin(), mPairs.end());
        const auto result = testsupport::run(CDSCTL_PYTHON, args, {}, cdsctl_test::kRunDeadline);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out, "");
    }

    std::vector<std::string> mPairs;
};

TEST_F(JsonSchemaTest, EveryReadingCommandPrintsWhatItsSchemaSays) {
    seedEverything();
    for (const Life life : {Life::Fresh, Life::Stale, Life::None}) {
        setLife(life);
        keep("cdsctl-status.schema.json", {"status", "--json"});
        keep("cdsctl-alarm-list.schema.json", {"alarm", "list", "--json"});
    }
    keep("cdsctl-alarm-log.schema.json", {"alarm", "log", "--json"});
    keep("cdsctl-alarm-log.schema.json", {"alarm", "log", "--json", "--since", "2037-01-01"});
    keep("cdsctl-audit.schema.json", {"audit", "--json"});
    keep("cdsctl-schedule-list.schema.json", {"schedule", "list", "--json"});
    keep("cdsctl-lcm-list.schema.json", {"lcm", "list", "--json"});
    for (const std::string& ref :
         {kTemperature, kOverheat, kBank + cardmodel::kReplacementDateChannel}) {
        keep("cdsctl-get.schema.json", {"get", ref, "--json"});
    }
    keep("cdsctl-ls.schema.json", {"ls", "--json"});
    keep("cdsctl-settings-ls.schema.json", {"settings", "ls", "--json"});
    for (const char* key : {"KIV_POWER_MISC", "KIV_SCHEDULE_SERVICE"}) {
        keep("cdsctl-settings-get.schema.json", {"settings", "get", key});
    }

    // The streams of --follow: one object a line, each as the array's elements.
    for (const auto& [schema, command] :
         {std::pair<std::string, std::string>{"cdsctl-alarm-log.schema.json", "alarm"},
          {"cdsctl-audit.schema.json", "audit"}}) {
        Args args = {"--store", mStore.path(), command};
        if (command == "alarm") {
            args.push_back("log");
        }
        args.insert(args.end(), {"--follow", "--json"});
        testsupport::Process follow(CDSCTL_PATH, args);
        ASSERT_TRUE(follow.waitForErr("following", seconds(30))) << follow.err();
        follow.signal(SIGTERM);
        ASSERT_EQ(follow.wait(seconds(30)), 0) << follow.err();
        std::string array = "[";
        std::istringstream lines(follow.out());
        for (std::string line; std::getline(lines, line);) {
            array += (array.size() > 1 ? "," : "") + line;
        }
        keepText(schema, array + "]");
    }
    validate();

    // The shapes the schemas require where a looser schema would let a fault through.
    const auto status = nlohmann::json::parse(cdsctl({"status", "--json"}).out);
    const auto trail = nlohmann::json::parse(cdsctl({"audit", "--json"}).out);
    ASSERT_EQ(status["started_tests"].size(), 1U);
    const auto started = status["started_tests"][0];
    const auto same = std::find_if(trail.begin(), trail.end(), [&started](const auto& record) {
        return record.at("seq") == started.at("seq");
    });
    ASSERT_NE(same, trail.end());
    EXPECT_EQ(*same, started); // one shape of an audit record
    const auto schedules = nlohmann::json::parse(cdsctl({"schedule", "list", "--json"}).out);
    EXPECT_EQ(status["schedules"], schedules);
    EXPECT_EQ(schedules[0]["last_start"], nullptr);
    EXPECT_EQ(schedules[1]["last_start"], 1799990000);
}

// A schema that names what the output is not must fail: the validation is no rubber stamp.
TEST_F(JsonSchemaTest, AMemberRenamedFailsTheValidation) {
    seedEverything();
    auto status = nlohmann::ordered_json::parse(cdsctl({"status", "--json"}).out);
    status["alarms"][0]["measured"] = status["alarms"][0]["measure"];
    status["alarms"][0].erase("measure");
    keepText("cdsctl-status.schema.json", status.dump());
    Args args = {CDSCTL_VALIDATOR, CDSCTL_SCHEMA_DIR, mPairs[0]};
    const auto result = testsupport::run(CDSCTL_PYTHON, args, {}, cdsctl_test::kRunDeadline);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("['alarms'][0]"), std::string::npos) << result.out;
}

// watch --json: every kind of event caused, then SIGTERM; each line validates, and each kind
// of event the schema describes appeared.
TEST_F(JsonSchemaTest, WatchPrintsOneValidObjectALineForEveryKindOfEvent) {
    seedEverything();
    testsupport::Process watch(CDSCTL_PATH, {"--store", mStore.path(), "watch", "--json"});
    ASSERT_TRUE(watch.waitForErr("watching", seconds(30))) << watch.err();
    const auto cause = [&](const std::string& event, const std::function<void()>& action) {
        action();
        EXPECT_TRUE(watch.waitForOut(R"({"event":")" + event + R"(")", seconds(30)))
            << event << "\n"
            << watch.out();
    };
    cause("alarm", [&] { run({"set", kOverheat, "false"}); });
    cause("replacement_date", [&] {
        run({"set", kBank + cardmodel::kReplacementDateChannel, "2147483647"});
    });
    cause("channel", [&] { run({"set", kTemperature, "21.5"}); });
    cause("settings", [&] { run({"alarm", "set", "overheat", "60"}); });
    cause("test_started",
          [&] { audit("Start Battery Test: test-type=QuickTest; duration=0", "kiv-schedule"); });
    cause("audit", [&] { audit("operator logged out", "web"); });
    cause("device", [&] { cdsapi::StoreAdmin(mStore.path()).ensureDevice(20, "Probe"); });
    cause("alarm_flag", [&] {
        cdsapi::CdsAccessor accessor("JsonSchemaTest", true, mStore.path());
        auto& inBand = accessor.inBand();
        inBand.setChannelAlarmEnabled(inBand.getChannelId(inBand.getDeviceId(20, "Environment"),
                                                          "PowerDistribution.Measure.Temperature"),
                                      false);
    });
    watch.signal(SIGTERM);
    ASSERT_EQ(watch.wait(seconds(30)), 0) << watch.err();

    keepText("cdsctl-watch.schema.json+lines", watch.out());
    validate();
    // The settings change names the field, with the old and new values in the record's units.
    EXPECT_NE(watch.out().find(R"({"field":"power_misc.device_overheated.threshold.value",)"
                               R"("old":4500,"new":6000})"),
              std::string::npos)
        << watch.out();
}

} // namespace
