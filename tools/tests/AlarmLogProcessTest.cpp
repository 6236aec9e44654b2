// cdsctl alarm log against a seeded store: the events that cdsctl set makes on an alarm's status
// channel and on another channel, as lines, as JSON, the last N, since a time, and followed.
#include "CdsctlStoreTest.h"

#include "cdsapi/CdsAccessor.h"
#include "testsupport/RawSql.h"

#include <nlohmann/json.hpp>

#include <signal.h>

#include <ctime>

namespace {

using cdsctl_test::Args;
using cdsctl_test::kTemperature;
using std::chrono::seconds;

const std::string kOverheat = "20/Environment:PowerDistribution.Status.DeviceOverheatByCard";

class AlarmLogProcessTest : public cdsctl_test::CdsctlStoreTest {
protected:
    // The store as cardalarmd leaves it: the overheat status channel made, its handling on, and
    // the temperature's handling on too (a channel that is not one of the five alarms).
    void SetUp() override {
        seedExamples();
        ASSERT_EQ(cdsctl({"set", kOverheat, "false", "--kind", "bool", "--create"}).status, 0);
        cdsapi::StoreAdmin admin(mStore.path());
        cdsapi::CdsAccessor accessor("AlarmLogProcessTest", true, mStore.path());
        for (const auto& channel : admin.channels()) {
            if (channel.name == "PowerDistribution.Status.DeviceOverheatByCard" ||
                channel.name == "PowerDistribution.Measure.Temperature") {
                accessor.inBand().setChannelAlarmEnabled(channel.id, true);
            }
        }
    }

    std::vector<std::string> lines(const Args& args) {
        Args all = {"alarm", "log"};
        all.insert(all.end(), args.begin(), args.end());
        return untimedLines(all);
    }
};

TEST_F(AlarmLogProcessTest, ShowsRaisesAndClearsOldestFirstByTheAlarmsName) {
    for (const char* value : {"true", "true", "false"}) {
        ASSERT_EQ(cdsctl({"set", kOverheat, value}).status, 0);
    }
    ASSERT_EQ(cdsctl({"set", kTemperature, "50"}).status, 0);
    // Switched on in the order of the channels' names (SetUp).
    const std::vector<std::string> all = {
        kTemperature + " enabled",       "overheat enabled", "overheat raised", "overheat cleared",
        kTemperature + " changed to 50",
    };
    EXPECT_EQ(lines({}), all);
    EXPECT_EQ(lines({"-n", "2"}), std::vector<std::string>(all.end() - 2, all.end()));
    EXPECT_EQ(lines({"-n", "0"}), std::vector<std::string>{});

    const auto json = nlohmann::json::parse(cdsctl({"alarm", "log", "--json"}).out);
    ASSERT_EQ(json.size(), all.size());
    EXPECT_TRUE(json[0]["alarm"].is_null());
    EXPECT_EQ(json[2]["alarm"], "overheat");
    EXPECT_EQ(json[2]["event"], "raised");
    EXPECT_EQ(json[2]["value"], true);
    EXPECT_EQ(json[2]["device"], "20/Environment");
    EXPECT_EQ(json[2]["channel"], "PowerDistribution.Status.DeviceOverheatByCard");
    EXPECT_TRUE(json[2]["time"].is_number_integer());
    EXPECT_EQ(json[2]["time_text"].get<std::string>().size(), 19U);
    EXPECT_TRUE(json[4]["alarm"].is_null());
    EXPECT_EQ(json[4]["value"], 50.0);
    EXPECT_TRUE(json[4]["measure"].is_null());
    EXPECT_EQ(json[4]["seq"].get<int>(), json[3]["seq"].get<int>() + 1);

    // The first three an hour back: --since and --until split the log there.
    testsupport::rawSql(mStore.path(), "UPDATE alarm_events SET time = time - 3600 WHERE seq <= 3");
    const std::string halfHourAgo = std::to_string(std::time(nullptr) - 1800);
    EXPECT_EQ(lines({"--since", halfHourAgo}),
              std::vector<std::string>(all.begin() + 3, all.end()));
    EXPECT_EQ(lines({"--until", halfHourAgo}),
              std::vector<std::string>(all.begin(), all.begin() + 3));
    EXPECT_EQ(lines({"--since", "2000-01-01", "-n", "1"}), std::vector<std::string>{all.back()});

    for (const Args& bad : {Args{"-n", "x"}, Args{"--since", "yesterday"}}) {
        Args args = {"alarm", "log"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(cdsctl(args).status, 1) << bad[0];
    }
    EXPECT_EQ(cdsctl({"alarm", "log", "--follow", "--until", "1"}).status, 2);
}

TEST_F(AlarmLogProcessTest, FollowPrintsNewEventsUntilASignal) {
    ASSERT_EQ(cdsctl({"set", kOverheat, "true"}).status, 0);
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        Args args = {"--store", mStore.path(), "alarm", "log", "--follow", "-n", "1"};
        if (json) {
            args.push_back("--json");
        }
        testsupport::Process follow(CDSCTL_PATH, args);
        ASSERT_TRUE(follow.waitForErr("following", seconds(30))) << follow.err();
        ASSERT_EQ(cdsctl({"set", kOverheat, json ? "true" : "false"}).status, 0);
        const std::string expected = json ? R"("event":"raised")" : " overheat cleared\n";
        EXPECT_TRUE(follow.waitForOut(expected, seconds(30))) << follow.out();
        follow.signal(SIGTERM);
        EXPECT_EQ(follow.wait(seconds(30)), 0) << follow.err();
        std::istringstream out(follow.out());
        std::size_t count = 0;
        for (std::string line; std::getline(out, line); ++count) {
            if (json) {
                EXPECT_TRUE(nlohmann::json::parse(line).is_object()) << line;
            }
        }
        EXPECT_EQ(count, 2U) << follow.out(); // the last one before, and the new one
    }
}

} // namespace
