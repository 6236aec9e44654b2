// cdsctl alarm log against a seeded store: the events that cdsctl set makes on an alarm's status
// channel and on another channel, as lines, as JSON, the last N, since a time, and followed.
#include "cdsctl/tests/CdsctlStoreTest.h"

#include "cdsapi/CdsAccessor.h"
#include "testsupport/RawSql.h"
#include "testsupport/WaitFor.h"

#include <nlohmann/json.hpp>

#include <signal.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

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

// --since and --until both include the second they name: events at T, the edges one second
// either side.
TEST_F(AlarmLogProcessTest, SinceAndUntilIncludeTheSecondOfAnEvent) {
    for (const char* value : {"true", "false"}) {
        ASSERT_EQ(cdsctl({"set", kOverheat, value}).status, 0);
    }
    // enabled, enabled, raised at T; cleared at T + 1.
    const std::int64_t t = 1800000000;
    testsupport::rawSql(mStore.path(),
                        "UPDATE alarm_events SET time = " + std::to_string(t) + " + (seq > 3)");
    const std::vector<std::string> all = lines({});
    ASSERT_EQ(all.size(), 4U);
    const auto at = [&](std::int64_t offset) { return std::to_string(t + offset); };
    const std::vector<std::string> none;
    const std::vector<std::string> atT(all.begin(), all.begin() + 3);
    const std::vector<std::string> after(all.begin() + 3, all.end());
    const struct Case {
        Args args;
        std::vector<std::string> expected;
    } cases[] = {
        {{"--until", at(-1)}, none},
        {{"--until", at(0)}, atT},
        {{"--until", at(1)}, all},
        {{"--since", at(0)}, all},
        {{"--since", at(1)}, after},
        {{"--since", at(2)}, none},
        {{"--since", at(0), "--until", at(0)}, atT},
        {{"--since", at(1), "--until", at(1)}, after},
        {{"--until", at(0), "-n", "1"}, {all[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        EXPECT_EQ(lines(c.args), c.expected);
    }
}

// The seq of each whole JSON line in `out`: a line still being written (no line end yet) is read
// at the next look.
std::vector<std::int64_t> seqsOf(const std::string& out) {
    std::vector<std::int64_t> seqs;
    std::istringstream lines(out.substr(0, out.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        seqs.push_back(nlohmann::json::parse(line).at("seq").get<std::int64_t>());
    }
    return seqs;
}

// Several events in one commit, before the follow and while it runs: exactly the last N of those
// before, then every new one, in order, none twice.
TEST_F(AlarmLogProcessTest, FollowWithNPrintsTheLastNThenEachNewEventOnce) {
    const std::string overheat = "(SELECT id FROM channels WHERE name = "
                                 "'PowerDistribution.Status.DeviceOverheatByCard')";
    const auto flips = [&](int count, bool first) {
        std::string sql = "BEGIN;";
        for (int i = 0; i < count; ++i) {
            sql += " UPDATE channels SET value = " + std::to_string((i % 2 == 0) == first ? 1 : 0) +
                   " WHERE id = " + overheat + ";";
        }
        testsupport::rawSql(mStore.path(), sql + " COMMIT;");
    };
    flips(5, true); // raised, cleared, raised, cleared, raised
    const std::int64_t newest =
        testsupport::rawSqlCount(mStore.path(), "SELECT MAX(seq) FROM alarm_events");
    testsupport::Process follow(
        CDSCTL_PATH, {"--store", mStore.path(), "alarm", "log", "--follow", "-n", "3", "--json"});
    ASSERT_TRUE(follow.waitForErr("following", seconds(30))) << follow.err();
    flips(4, false); // cleared, raised, cleared, raised
    std::vector<std::int64_t> expected;
    for (std::int64_t seq = newest - 2; seq <= newest + 4; ++seq) {
        expected.push_back(seq);
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return seqsOf(follow.out()).size() >= 7; }, seconds(30)))
        << follow.out();
    // One more commit: nothing of the earlier ones comes again with it.
    ASSERT_EQ(cdsctl({"set", kOverheat, "false"}).status, 0);
    expected.push_back(newest + 5);
    EXPECT_TRUE(testsupport::waitFor([&] { return seqsOf(follow.out()).size() >= 8; }, seconds(30)))
        << follow.out();
    follow.signal(SIGTERM);
    EXPECT_EQ(follow.wait(seconds(30)), 0) << follow.err();
    EXPECT_EQ(seqsOf(follow.out()), expected) << follow.out();
    const auto last = nlohmann::json::parse(
        follow.out().substr(follow.out().rfind('\n', follow.out().size() - 2) + 1));
    EXPECT_EQ(last["event"], "cleared");
}

// A history and a burst each longer than one read of the log (100 events): every event printed
// once, in order, the burst without waiting for another commit.
TEST_F(AlarmLogProcessTest, FollowPrintsAHistoryAndABurstPastOneReadWhole) {
    const auto flips = [&](int count) {
        std::string sql = "BEGIN;";
        for (int i = 0; i < count; ++i) {
            sql += " UPDATE channels SET value = " + std::to_string(i % 2 == 0 ? 1 : 0) +
                   " WHERE name = 'PowerDistribution.Status.DeviceOverheatByCard';";
        }
        testsupport::rawSql(mStore.path(), sql + " COMMIT;");
        return testsupport::rawSqlCount(mStore.path(), "SELECT MAX(seq) FROM alarm_events");
    };
    const std::int64_t first =
        testsupport::rawSqlCount(mStore.path(), "SELECT MIN(seq) FROM alarm_events");
    ASSERT_GT(flips(150) - first, 100);
    testsupport::Process follow(CDSCTL_PATH,
                                {"--store", mStore.path(), "alarm", "log", "--follow", "--json"});
    ASSERT_TRUE(follow.waitForErr("following", seconds(30))) << follow.err();
    const std::int64_t newest = flips(250);
    std::vector<std::int64_t> expected;
    for (std::int64_t seq = first; seq <= newest; ++seq) {
        expected.push_back(seq);
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return seqsOf(follow.out()).size() >= expected.size(); },
                                     seconds(30)))
        << seqsOf(follow.out()).size();
    follow.signal(SIGTERM);
    EXPECT_EQ(follow.wait(seconds(30)), 0) << follow.err();
    EXPECT_EQ(seqsOf(follow.out()), expected);
}

} // namespace
