// cdsctl metrics against a seeded store: quiet, with an alarm active, stale, and without a store;
// each page as Prometheus' own checker reads it.
#include "CdsctlStoreTest.h"
#include "MetricsPage.h"

#include "cdsapi/CdsAccessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using cdsctl_test::kTemperature;

const std::string kOverheat = "20/Environment:PowerDistribution.Status.DeviceOverheatByCard";

class MetricsProcessTest : public cdsctl_test::CdsctlStoreTest {
protected:
    // The store as cardalarmd keeps it: the overheat status channel made with its handling on,
    // the temperature measured, cardalarmd's sign of life fresh; one started test.
    void SetUp() override {
        seedExamples();
        ASSERT_EQ(cdsctl({"set", kOverheat, "false", "--kind", "bool", "--create"}).status, 0);
        ASSERT_EQ(cdsctl({"set", kTemperature, "44.5"}).status, 0);
        cdsapi::StoreAdmin admin(mStore.path());
        cdsapi::CdsAccessor accessor("MetricsProcessTest", true, mStore.path());
        for (const auto& channel : admin.channels()) {
            if (channel.name == "PowerDistribution.Status.DeviceOverheatByCard") {
                accessor.inBand().setChannelAlarmEnabled(channel.id, true);
            }
        }
        cdsapi::AuditRecord record;
        record.time = 1799990000;
        record.text = "Start Battery Test: test-type=TestUntilLow; duration=0";
        record.source = "kiv-schedule";
        admin.appendAudit(record);
        beatAt(std::time(nullptr));
    }

    // cardalarmd's sign of life, as if its last beat was at `time`.
    void beatAt(std::time_t time) {
        const std::string alive = mStore.runtimeDir() + "/cardalarmd.alive";
        std::ofstream(alive).close();
        const timespec times[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, alive.c_str(), times, 0), 0);
    }

    std::string metrics() {
        const auto result = cdsctl({"metrics"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result.out;
    }

    // Prometheus' checker of the text format, with its lint of names and help.
    static void expectPromtoolAccepts(const std::string& page) {
        const std::string promtool = POWERCARD_PROMTOOL;
        ASSERT_TRUE(std::filesystem::exists(promtool))
            << "promtool not found (Debian's prometheus package; scripts/bootstrap installs it)";
        const auto check = testsupport::run(promtool, {"check", "metrics"}, page);
        EXPECT_EQ(check.status, 0) << check.out << check.err << "\nof\n" << page;
        EXPECT_EQ(check.out + check.err, "") << page;
    }

    // The sample of `series` on `page` is `value`.
    static void expectSample(const std::string& page, const std::string& series, double value) {
        const auto samples = metrics_test::checkedSamples(page);
        const auto it = samples.find(series);
        ASSERT_NE(it, samples.end()) << series << "\nin\n" << page;
        EXPECT_EQ(it->second, value) << series;
    }
};

TEST_F(MetricsProcessTest, EveryStateOfTheCardPassesPromtool) {
    const std::string quiet = metrics();
    expectPromtoolAccepts(quiet);
    expectSample(quiet, "powercard_up", 1);
    expectSample(quiet, "powercard_alarm_active{alarm=\"overheat\"}", 0);
    expectSample(quiet, "powercard_alarm_states_fresh", 1);
    expectSample(quiet, "powercard_temperature_celsius", 44.5);
    expectSample(quiet, "powercard_battery_installation_timestamp_seconds", 1704067200);
    expectSample(quiet, "powercard_battery_test_last_start_timestamp_seconds", 1799990000);
    expectSample(quiet, "powercard_battery_test_last_type{type=\"until-low\"}", 1);
    expectSample(quiet, "powercard_battery_test_next_start_timestamp_seconds", 1893981600);

    // Raised: one more event in the store's log, whose number the counter is.
    ASSERT_EQ(cdsctl({"set", kTemperature, "50"}).status, 0);
    ASSERT_EQ(cdsctl({"set", kOverheat, "true"}).status, 0);
    const auto events = cdsapi::StoreAdmin(mStore.path()).alarmEvents();
    ASSERT_FALSE(events.empty());
    const std::string active = metrics();
    expectPromtoolAccepts(active);
    expectSample(active, "powercard_alarm_active{alarm=\"overheat\"}", 1);
    expectSample(active, "powercard_temperature_celsius", 50);
    expectSample(active, "powercard_alarm_events_total", static_cast<double>(events.back().seq));

    // No sign of life for two minutes: the states stay, said to be stale.
    const std::time_t last = std::time(nullptr) - 120;
    beatAt(last);
    const std::string stale = metrics();
    expectPromtoolAccepts(stale);
    expectSample(stale, "powercard_alarm_states_fresh", 0);
    expectSample(stale, "powercard_alarm_states_last_beat_timestamp_seconds",
                 static_cast<double>(last));
    expectSample(stale, "powercard_alarm_active{alarm=\"overheat\"}", 1);
}

// Without a store the page still comes, saying only that the store was not read; the reason goes
// to standard error, and no store is made.
TEST_F(MetricsProcessTest, AStoreThatCannotBeReadGivesUpZero) {
    const std::string path = mStore.file("none.db");
    const auto result = testsupport::run(CDSCTL_PATH, {"--store", path, "metrics"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "cdsctl: no data store at " + path + " (cdsctl seed creates one)\n");
    EXPECT_EQ(metrics_test::checkedSamples(result.out),
              (std::map<std::string, double>{{"powercard_up", 0}}))
        << result.out;
    EXPECT_FALSE(std::filesystem::exists(path));
    expectPromtoolAccepts(result.out);
}

} // namespace
