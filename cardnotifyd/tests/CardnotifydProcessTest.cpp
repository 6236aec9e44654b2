// The built cardnotifyd against a seeded store: alarms raised and cleared with cdsctl set reach a
// hook script that appends its environment to a file; kills, hangs, failures, a stop, a damaged
// state file, an emptied log, a restore and bad configurations.
#include "cardmodel/Alarms.h"
#include "cdsapi/CdsAccessor.h"
#include "testsupport/ExampleDevice.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/SignOfLife.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

using Env = std::map<std::string, std::string>;
using std::chrono::seconds;

// Long enough for a busy machine or a sanitizer build.
constexpr seconds kDeadline{60};

std::string refOf(const cardmodel::Alarm& alarm) {
    return "20/" + std::string(alarm.devicePath) + ":" + alarm.statusChannel;
}

const cardmodel::Alarm& alarm(const char* name) {
    return *cardmodel::findAlarm(name);
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

class CardnotifydProcessTest : public ::testing::Test {
protected:
    // The store as cardalarmd leaves it: each alarm's status channel made and cleared, its
    // handling on, and the temperature's handling on too (a channel that is no alarm's status).
    void SetUp() override {
        prepareStore(mStore.path());
        // Appends its environment and "--" in one write (the command of a killed cardnotifyd
        // goes on running beside the one its successor runs again: two blocks written in parts
        // would interleave); then fails if "fail" existed when it started, waits for a line on
        // the pipe "fifo" while it exists, or hangs once when "hang" exists.
        const std::string at = mStore.dir() + "/";
        mHook = writeFile("hook", "#!/bin/sh\n"
                                  "failing=\n"
                                  "[ -e " +
                                      at +
                                      "fail ] && failing=yes\n"
                                      "{ env; echo --; } > " +
                                      at +
                                      "delivery.$$\n"
                                      "cat " +
                                      at + "delivery.$$ >> " + at +
                                      "deliveries\n"
                                      "rm -f " +
                                      at +
                                      "delivery.$$\n"
                                      "[ -n \"$failing\" ] && exit 3\n"
                                      "[ -p " +
                                      at + "fifo ] && read line < " + at +
                                      "fifo\n"
                                      "if [ -e " +
                                      at +
                                      "hang ]; then\n"
                                      "  rm " +
                                      at + "hang; echo $$ > " + at +
                                      "hung\n"
                                      "  exec /bin/sleep 1000\n"
                                      "fi\n"
                                      "exit 0\n");
        ASSERT_EQ(::chmod(mHook.c_str(), 0755), 0);
        configure("exec = " + mHook + "\n");
    }

    void TearDown() override {
        // A hook left hanging by a killed cardnotifyd: its process group.
        const std::string hung = read("hung");
        if (!hung.empty()) {
            ::kill(-std::stoi(hung), SIGKILL);
        }
    }

    // A store at `path` as cardalarmd leaves it (see SetUp).
    void prepareStore(const std::string& path) {
        testsupport::seedExampleDevice(path);
        for (const auto& each : cardmodel::alarms()) {
            const auto made =
                cdsctl({"set", refOf(each), "false", "--kind", "bool", "--create"}, path);
            ASSERT_EQ(made.status, 0) << made.err;
        }
        cdsapi::StoreAdmin admin(path);
        cdsapi::CdsAccessor accessor("CardnotifydProcessTest", true, path);
        for (const auto& channel : admin.channels()) {
            if (channel.name.find(".Status.") != std::string::npos ||
                channel.name == "PowerDistribution.Measure.Temperature") {
                accessor.inBand().setChannelAlarmEnabled(channel.id, true);
            }
        }
    }

    testsupport::RunResult cdsctl(std::vector<std::string> args, const std::string& store = {}) {
        args.insert(args.begin(), {"--store", store.empty() ? mStore.path() : store});
        return testsupport::run(CDSCTL_PATH, args, {}, kDeadline);
    }

    // `count` raises and clears of an alarm in one transaction of an outside writer, from a
    // raise.
    void flip(const std::string& store, int count, const char* name = "overheat") {
        std::string sql = "BEGIN;";
        for (int i = 0; i < count; ++i) {
            sql += " UPDATE channels SET value = " + std::to_string(1 - i % 2) + " WHERE name = '" +
                   alarm(name).statusChannel + "';";
        }
        testsupport::rawSql(store, sql + " COMMIT;");
    }

    // The number in the position file: its first field.
    std::string positionSeq() {
        std::istringstream fields(read("position"));
        std::string field;
        fields >> field;
        return field;
    }

    // The store's generation as the position file has it: its fourth field.
    std::string positionGeneration() {
        std::istringstream fields(read("position"));
        std::string field;
        for (int i = 0; i < 4; ++i) {
            fields >> field;
        }
        return field;
    }

    void set(const char* name, bool raised) {
        const auto result = cdsctl({"set", refOf(alarm(name)), raised ? "true" : "false"});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        std::ofstream(mStore.file(name), std::ios::binary | std::ios::trunc) << text;
        return mStore.file(name);
    }

    std::string read(const std::string& name) {
        std::ifstream in(mStore.file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void configure(const std::string& text) { mConfig = writeFile("notify.conf", text); }

    std::vector<std::string> args() {
        return {"--store", mStore.path(), "--state", mStore.file("position"), "--config", mConfig};
    }

    // cardnotifyd, once it follows the log; `env` added to its environment.
    std::unique_ptr<testsupport::Process> start(const std::vector<std::string>& env = {}) {
        auto process = std::make_unique<testsupport::Process>(CARDNOTIFYD_PATH, args(), env);
        EXPECT_TRUE(process->waitForOut("delivering", kDeadline)) << process->err();
        return process;
    }

    // The environments the hook was run with, in order.
    std::vector<Env> deliveries() {
        std::vector<Env> all(1);
        std::istringstream lines(read("deliveries"));
        for (std::string line; std::getline(lines, line);) {
            if (line == "--") {
                all.emplace_back();
            } else if (const auto equals = line.find('='); equals != std::string::npos) {
                all.back()[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        all.pop_back();
        return all;
    }

    bool waitForDeliveries(std::size_t wanted) {
        return testsupport::waitFor([&] { return deliveries().size() >= wanted; }, kDeadline);
    }

    // Until the last delivery is the event numbered `seq`.
    bool waitForLastDelivered(const std::string& seq) {
        return testsupport::waitFor(
            [&] {
                auto all = deliveries();
                return !all.empty() && all.back()["SEQ"] == seq;
            },
            kDeadline);
    }

    // "ALARM STATE" of each delivery.
    std::vector<std::string> delivered() {
        std::vector<std::string> names;
        for (auto& env : deliveries()) {
            names.push_back(env["ALARM"] + " " + env["STATE"]);
        }
        return names;
    }

    // The numbers of the log's raises and clears of the five alarms, oldest first.
    std::vector<std::string> loggedSeqs() {
        std::vector<std::string> seqs;
        for (const auto& event : nlohmann::json::parse(cdsctl({"alarm", "log", "--json"}).out)) {
            if (!event["alarm"].is_null() &&
                (event["event"] == "raised" || event["event"] == "cleared")) {
                seqs.push_back(std::to_string(event["seq"].get<long long>()));
            }
        }
        return seqs;
    }

    testsupport::TempStore mStore;
    std::string mHook;
    std::string mConfig;
};

TEST_F(CardnotifydProcessTest, EachAlarmsRaiseAndClearReachTheCommandInLogOrder) {
    // History before the first start is not replayed.
    set("overheat", true);
    set("overheat", false);
    const auto notifyd = start();
    EXPECT_TRUE(notifyd->waitForOut("first start", kDeadline));
    const auto before = std::time(nullptr);
    ASSERT_EQ(cdsctl({"set", "20/Environment:PowerDistribution.Measure.Temperature", "61"}).status,
              0); // logged as changed: no alarm of ours
    ASSERT_EQ(cdsctl({"alarm", "set", "overheat", "45"}).status, 0);
    std::vector<std::string> expected;
    for (const auto& each : cardmodel::alarms()) {
        for (const bool raised : {true, false}) {
            set(each.name, raised);
            expected.push_back(std::string(each.name) + (raised ? " raised" : " cleared"));
        }
    }
    ASSERT_TRUE(waitForDeliveries(expected.size())) << notifyd->err();
    EXPECT_EQ(delivered(), expected);

    const auto all = deliveries();
    const std::set<std::string> keys = {"PATH", "ALARM",  "STATE",   "TIME", "TEXT",
                                        "SEQ",  "DEVICE", "CHANNEL", "PWD"}; // dash adds PWD
    // An event delivered as it happens has the measure and threshold read then, but the
    // replacement alarm, whose measure is a date.
    std::set<std::string> withReadings = keys;
    withReadings.insert({"MEASURE", "THRESHOLD"});
    long long lastSeq = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Env env = all[i];
        const cardmodel::Alarm& each = cardmodel::alarms()[i / 2];
        SCOPED_TRACE(expected[i]);
        std::set<std::string> names;
        for (const auto& [name, value] : env) {
            names.insert(name);
        }
        EXPECT_EQ(names, each.hasThreshold() ? withReadings : keys);
        if (each.name == std::string("overheat")) {
            EXPECT_EQ(env["TEXT"], expected[i] + ": 61 °C, threshold 45 °C");
            EXPECT_EQ(env["MEASURE"], "61");
            EXPECT_EQ(env["THRESHOLD"], "45");
        } else if (each.hasThreshold()) {
            EXPECT_EQ(env["TEXT"].rfind(expected[i] + ": ", 0), 0U) << env["TEXT"];
        } else {
            EXPECT_EQ(env["TEXT"], expected[i]);
        }
        EXPECT_EQ(env["DEVICE"], "20/" + std::string(each.devicePath));
        EXPECT_EQ(env["CHANNEL"], each.statusChannel);
        EXPECT_GT(std::stoll(env["SEQ"]), lastSeq);
        lastSeq = std::stoll(env["SEQ"]);
        EXPECT_GE(std::stoll(env["TIME"]), before - 1);
        EXPECT_LE(std::stoll(env["TIME"]), std::time(nullptr) + 1);
    }

    notifyd->signal(SIGTERM);
    EXPECT_EQ(notifyd->wait(kDeadline), 0) << notifyd->err();
    EXPECT_EQ(positionSeq(), std::to_string(lastSeq));
}

TEST_F(CardnotifydProcessTest, KilledBetweenAndDuringEventsItDeliversEveryEventAtLeastOnceInOrder) {
    auto notifyd = start();
    set("overheat", true);
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    // Between events: once the first is kept as delivered.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return positionSeq() == deliveries()[0]["SEQ"]; }, kDeadline));
    notifyd->signal(SIGKILL);
    notifyd->wait(kDeadline);

    set("overload", true); // while stopped
    set("overheat", false);
    writeFile("hang", "");
    notifyd = start();
    ASSERT_TRUE(waitForDeliveries(2)) << notifyd->err();
    ASSERT_TRUE(testsupport::waitFor([&] { return !read("hung").empty(); }, kDeadline));
    notifyd->signal(SIGKILL); // during the overload's command
    notifyd->wait(kDeadline);

    set("overload", false);
    notifyd = start();
    ASSERT_TRUE(waitForDeliveries(5)) << notifyd->err();
    EXPECT_EQ(delivered(),
              (std::vector<std::string>{"overheat raised", "overload raised", "overload raised",
                                        "overheat cleared", "overload cleared"}));
    std::vector<std::string> seqs;
    for (auto& env : deliveries()) {
        if (seqs.empty() || seqs.back() != env["SEQ"]) {
            seqs.push_back(env["SEQ"]);
        }
    }
    EXPECT_EQ(seqs, loggedSeqs());
}

// A backlog longer than one read of the log (a restart after a long stop): every event delivered
// at the start, in order, without waiting for another commit.
TEST_F(CardnotifydProcessTest, ABacklogPastOneReadIsDeliveredWholeAtTheStart) {
    auto notifyd = start();
    set("overheat", true);
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    notifyd->signal(SIGTERM);
    ASSERT_EQ(notifyd->wait(kDeadline), 0) << notifyd->err();
    flip(mStore.path(), 150, "overload");
    notifyd = start();
    ASSERT_TRUE(waitForDeliveries(151)) << notifyd->err();
    std::vector<std::string> seqs;
    for (auto& env : deliveries()) {
        seqs.push_back(env["SEQ"]);
    }
    EXPECT_EQ(seqs, loggedSeqs());
}

TEST_F(CardnotifydProcessTest, ManyEventsThroughRepeatedKillsAreNoneLostAndInOrder) {
    // 120 raises and clears, cardnotifyd killed with SIGKILL after every 10th (mostly while a
    // command runs) and started again. Prints the delivery figures.
    auto notifyd = start();
    constexpr int kEvents = 120;
    int kills = 0;
    for (int i = 0; i < kEvents; ++i) {
        set(i % 4 < 2 ? "overheat" : "overload", i % 2 == 0);
        if (i % 10 == 9) {
            notifyd->signal(SIGKILL);
            notifyd->wait(kDeadline);
            ++kills;
            notifyd = start();
        }
    }
    const auto logged = loggedSeqs();
    ASSERT_EQ(logged.size(), static_cast<std::size_t>(kEvents));
    ASSERT_TRUE(waitForLastDelivered(logged.back())) << notifyd->err();

    std::vector<std::string> firsts; // each event's first delivery, in delivery order
    std::set<std::string> seen;
    std::size_t runs = 0;
    for (auto& env : deliveries()) {
        ++runs;
        if (seen.insert(env["SEQ"]).second) {
            firsts.push_back(env["SEQ"]);
        }
    }
    EXPECT_EQ(firsts, logged); // none lost, first deliveries in log order
    std::cout << "delivery figures: " << logged.size() << " events raised or cleared, " << kills
              << " SIGKILLs, " << seen.size() << " delivered, " << logged.size() - seen.size()
              << " lost, " << runs - seen.size() << " delivered twice" << std::endl;
}

TEST_F(CardnotifydProcessTest, StaleAndFreshAlarmStatesAreToldOnceEachBetweenTheLogsEvents) {
    // cardalarmd's sign of life, last moved a minute ago: the states are stale from the start.
    const std::string alive = mStore.runtimeDir() + "/cardalarmd.alive";
    std::ofstream(alive).flush();
    const std::time_t beat = std::time(nullptr) - 60;
    const timespec old[2] = {{beat, 0}, {beat, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, alive.c_str(), old, 0), 0);
    const auto notifyd = start();
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    set("overheat", true);
    ASSERT_TRUE(waitForDeliveries(2)) << notifyd->err();
    ASSERT_EQ(::utimensat(AT_FDCWD, alive.c_str(), nullptr, 0), 0); // a beat: fresh again
    ASSERT_TRUE(waitForDeliveries(3)) << notifyd->err();

    EXPECT_EQ(delivered(), (std::vector<std::string>{" stale", "overheat raised", " fresh"}));
    auto all = deliveries();
    EXPECT_EQ(all[0].count("ALARM"), 0U);
    EXPECT_EQ(all[0].count("SEQ"), 0U);
    EXPECT_EQ(all[0]["LAST_SIGN_OF_LIFE"], std::to_string(beat));
    EXPECT_EQ(all[0]["TEXT"].rfind("alarm states not kept since ", 0), 0U) << all[0]["TEXT"];
    EXPECT_EQ(all[2]["TEXT"], "alarm states kept again by cardalarmd");
    // Stale and fresh are no log events: the position is the overheat's.
    EXPECT_TRUE(testsupport::waitFor([&] { return positionSeq() == all[1]["SEQ"]; }, kDeadline));
}

// cardalarmd stopped a minute ago, with cardnotifyd's clock stepped back an hour: stale is told
// all the same; a beat again is fresh again, though its file is dated ahead of that clock.
TEST_F(CardnotifydProcessTest, AReaderClockSetBackStillTellsStoppedAlarmStates) {
    if (testsupport::steppedClockMissing()) {
        GTEST_SKIP();
    }
    const std::string alive = mStore.runtimeDir() + "/cardalarmd.alive";
    testsupport::plantBeat(alive, seconds(60), std::time(nullptr) - 60);
    const auto notifyd = start(testsupport::steppedClock("-1h"));
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    testsupport::plantBeat(alive, seconds(0), std::time(nullptr));
    ASSERT_TRUE(waitForDeliveries(2)) << notifyd->err();
    EXPECT_EQ(delivered(), (std::vector<std::string>{" stale", " fresh"}));
    // Since when, on cardnotifyd's own clock: a minute before it looked, an hour back.
    const long long since = std::stoll(deliveries()[0]["LAST_SIGN_OF_LIFE"]);
    EXPECT_LE(std::llabs(since - (std::time(nullptr) - 3600 - 60)), 30) << since;
}

// A file's time planted a day ahead does not hide a stopped cardalarmd: its beat's record is
// aged on the boot clock. A file without a record dated ahead cannot be told: said once when it
// starts and once when it ends, and the commands hear nothing of it.
TEST_F(CardnotifydProcessTest, ASignOfLifeDatedAheadIsStaleOrCannotBeTold) {
    const std::string alive = mStore.runtimeDir() + "/cardalarmd.alive";
    const std::time_t tomorrow = std::time(nullptr) + 86400;
    testsupport::plantTouched(alive, tomorrow);
    const auto notifyd = start();
    ASSERT_TRUE(notifyd->waitForOut("in the future: was the clock changed?", kDeadline))
        << notifyd->out();
    testsupport::plantBeat(alive, seconds(60), tomorrow);
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    EXPECT_TRUE(notifyd->waitForOut("cardalarmd's sign of life found", kDeadline));
    testsupport::plantBeat(alive, seconds(0), tomorrow); // beating again
    ASSERT_TRUE(waitForDeliveries(2)) << notifyd->err();
    EXPECT_EQ(delivered(), (std::vector<std::string>{" stale", " fresh"}));
    EXPECT_EQ(count(notifyd->out(), "cannot tell whether cardalarmd"), 1U) << notifyd->out();
}

TEST_F(CardnotifydProcessTest, AHangingCommandIsEndedAfterTheTimeoutAndLaterEventsGoOn) {
    configure("timeout = 1\nretries = 0\nexec = " + mHook + "\n");
    writeFile("hang", "");
    const auto notifyd = start();
    set("overheat", true);
    set("overload", true);
    ASSERT_TRUE(waitForDeliveries(2)) << notifyd->err();
    EXPECT_EQ(delivered(), (std::vector<std::string>{"overheat raised", "overload raised"}));
    EXPECT_TRUE(notifyd->waitForErr("gave up event", kDeadline));
    EXPECT_NE(notifyd->err().find("still running after 1 s, ended"), std::string::npos)
        << notifyd->err();
    const std::string hung = read("hung");
    ASSERT_FALSE(hung.empty());
    EXPECT_NE(::kill(std::stoi(hung), 0), 0); // reaped by cardnotifyd
}

TEST_F(CardnotifydProcessTest, AFailingCommandIsToldOnceGivenUpAndToldWhenItWorksAgain) {
    configure("retries = 2\nretry-delay = 0\nexec = " + mHook + "\n");
    writeFile("fail", "");
    const auto notifyd = start();
    set("overheat", true);
    set("overheat", false);
    ASSERT_TRUE(waitForDeliveries(6)) << notifyd->err(); // three runs each
    ASSERT_TRUE(notifyd->waitForErr("gave up event", kDeadline));
    ASSERT_EQ(::unlink(mStore.file("fail").c_str()), 0);
    set("overload", true);
    ASSERT_TRUE(waitForDeliveries(7)) << notifyd->err();
    ASSERT_TRUE(notifyd->waitForOut("works again, after 6 failed runs", kDeadline))
        << notifyd->out();
    const std::string err = notifyd->err();
    EXPECT_EQ(count(err, " failed on "), 1U) << err;
    EXPECT_EQ(count(err, "exit status 3"), 3U) << err; // the first failure and two give-ups
    EXPECT_EQ(count(err, "gave up event"), 2U) << err;
    EXPECT_EQ(delivered().back(), "overload raised");
}

TEST_F(CardnotifydProcessTest, AStopLetsTheRunningCommandEndAndKeepsThePosition) {
    ASSERT_EQ(::mkfifo(mStore.file("fifo").c_str(), 0600), 0);
    auto notifyd = start();
    set("overheat", true);
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    notifyd->signal(SIGTERM);
    // Still waiting for its command: let it end.
    EXPECT_FALSE(notifyd->wait(std::chrono::milliseconds(200)));
    {
        const int fifo = ::open(mStore.file("fifo").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        ASSERT_EQ(::write(fifo, "go\n", 3), 3);
        ::close(fifo);
    }
    EXPECT_EQ(notifyd->wait(kDeadline), 0) << notifyd->err();
    EXPECT_EQ(positionSeq(), deliveries()[0]["SEQ"]);

    ASSERT_EQ(::unlink(mStore.file("fifo").c_str()), 0);
    notifyd = start();
    set("overheat", false);
    ASSERT_TRUE(waitForDeliveries(2)) << notifyd->err();
    EXPECT_EQ(delivered(), (std::vector<std::string>{"overheat raised", "overheat cleared"}));
}

TEST_F(CardnotifydProcessTest, ADamagedStateFileOrAnEmptiedLogIsToldAndDeliveryGoesOn) {
    writeFile("position", "garbage\n");
    auto notifyd = start();
    EXPECT_TRUE(notifyd->waitForErr(
        "position is not a number of an event: replaced, as on a first start", kDeadline))
        << notifyd->err();
    set("overheat", true);
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    notifyd->signal(SIGTERM);
    ASSERT_EQ(notifyd->wait(kDeadline), 0);

    // Emptied by hand: the next number is 1 again, below the position.
    testsupport::rawSql(mStore.path(), "DELETE FROM alarm_events");
    set("overheat", false);
    notifyd = start();
    EXPECT_TRUE(notifyd->waitForErr("starting over from its start", kDeadline)) << notifyd->err();
    ASSERT_TRUE(waitForDeliveries(2)) << notifyd->err();
    EXPECT_EQ(deliveries()[1]["SEQ"], "1");
    EXPECT_EQ(deliveries()[1]["STATE"], "cleared");
    EXPECT_EQ(count(notifyd->err(), "starting over"), 1U) << notifyd->err();
}

// A restore keeps the store's log, whatever the backup's holds (here another card's, longer):
// nothing is sent again, and each alarm whose state the restore changes is delivered as the
// next number.
TEST_F(CardnotifydProcessTest, ARestoreUnderItSendsTheStatesItChangesAndNoHistory) {
    const auto notifyd = start();
    set("overheat", true);
    const std::string backup = mStore.file("backup.db");
    ASSERT_EQ(cdsctl({"backup", backup}).status, 0);
    testsupport::rawSql(backup, "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n"
                                " WHERE i < 350) INSERT INTO alarm_events (seq, time, device,"
                                " channel, event, kind, value) SELECT i, 0, 20, 'x', 'raised', 1,"
                                " 1 FROM n");
    set("overheat", false);
    set("overload", true);
    ASSERT_TRUE(waitForDeliveries(3)) << notifyd->err();
    const long long last = std::stoll(deliveries().back()["SEQ"]);

    const auto restored = cdsctl({"restore", backup});
    ASSERT_EQ(restored.status, 0) << restored.err;
    // Taken in: the position is in the restored store's log.
    const std::string generation = cdsapi::StoreAdmin(mStore.path()).generation();
    ASSERT_TRUE(testsupport::waitFor([&] { return positionGeneration() == generation; }, kDeadline))
        << read("position") << notifyd->err();
    set("capacity", true);
    ASSERT_TRUE(waitForDeliveries(6)) << notifyd->err();
    EXPECT_EQ(delivered(),
              (std::vector<std::string>{"overheat raised", "overheat cleared", "overload raised",
                                        "overheat raised", "overload cleared", "capacity raised"}));
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(deliveries()[i]["SEQ"], std::to_string(last + static_cast<long long>(i) - 2));
    }
    EXPECT_EQ(notifyd->err(), "");
}

// A store from elsewhere put at the path with mv (a card's backup restored on its replacement),
// its log longer than the live one: none of its history is sent, while cardnotifyd runs or when
// it starts, and the events recorded in it afterwards are.
TEST_F(CardnotifydProcessTest, AStoreMovedIntoPlaceSendsNoneOfItsHistory) {
    auto notifyd = start();
    set("overheat", true);
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    std::size_t moved = 0;
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "while running" : "at the start");
        ++moved;
        const std::string other = mStore.dir() + (running ? "/other.db" : "/another.db");
        prepareStore(other);
        flip(other, 250, "overload"); // another card's history
        if (!running) {
            notifyd->signal(SIGTERM);
            ASSERT_EQ(notifyd->wait(kDeadline), 0) << notifyd->err();
            // The stopped store's write-ahead log emptied: with no process left to remove it, its
            // pages would lie over the store moved in (a hazard of the mv, not of the notifier).
            testsupport::rawSql(mStore.path(), "PRAGMA wal_checkpoint(TRUNCATE)");
        }
        ASSERT_EQ(::rename(other.c_str(), mStore.path().c_str()), 0);
        if (!running) {
            notifyd = start();
        }
        // This store's line, not the one before: an event set before it would be taken as the
        // moved store's history.
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return count(notifyd->err(), "the alarm log is another store's") >= moved; },
            kDeadline))
            << notifyd->err();
        set(running ? "capacity" : "overload", true);
    }
    ASSERT_TRUE(waitForDeliveries(3)) << notifyd->err();
    EXPECT_EQ(delivered(),
              (std::vector<std::string>{"overheat raised", "overload raised", "capacity raised"}));
    // Told once for each store moved in.
    EXPECT_EQ(count(notifyd->err(), "another store's"), 2U) << notifyd->err();
    EXPECT_EQ(count(notifyd->err(), "its events up to number 257 are not sent"), 2U)
        << notifyd->err();
}

// Nothing delivered yet (an empty log at the first start): the generation alone tells the store
// moved in from the one the position was taken in.
TEST_F(CardnotifydProcessTest, AStoreMovedOverAnEmptyLogSendsNoneOfItsHistory) {
    testsupport::rawSql(mStore.path(), "DELETE FROM alarm_events");
    const auto notifyd = start();
    ASSERT_TRUE(testsupport::waitFor([&] { return positionSeq() == "0"; }, kDeadline));
    const std::string other = mStore.dir() + "/other.db";
    prepareStore(other);
    flip(other, 20, "overload");
    ASSERT_EQ(::rename(other.c_str(), mStore.path().c_str()), 0);
    ASSERT_TRUE(notifyd->waitForErr("the alarm log is another store's", kDeadline))
        << notifyd->err();
    set("capacity", true);
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return positionSeq() == loggedSeqs().back(); }, kDeadline));
    EXPECT_EQ(delivered(), std::vector<std::string>{"capacity raised"});
}

// What a power cut did to a log whose events were not on disk when they were delivered: the log
// ends before the position, and the next events take the lost numbers. The events still in the
// log were delivered and are not sent again; those that take the lost numbers are new and are.
TEST_F(CardnotifydProcessTest, ALogThatLostItsNewestEventsIsNeitherSentAgainNorMissed) {
    flip(mStore.path(), 150); // a history of more than one batch before them, not replayed
    auto notifyd = start();
    const auto stamp = [&](const char* name, bool raised) {
        // Each event a second after the last: the log tells "older" by its times.
        const std::time_t now = std::time(nullptr);
        ASSERT_TRUE(testsupport::waitFor([&] { return std::time(nullptr) > now; }, kDeadline));
        set(name, raised);
    };
    stamp("overheat", true);
    stamp("overheat", false);
    stamp("overload", true);
    stamp("overload", false);
    ASSERT_TRUE(waitForDeliveries(4)) << notifyd->err();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return positionSeq() == deliveries()[3]["SEQ"]; }, kDeadline));
    notifyd->signal(SIGTERM);
    ASSERT_EQ(notifyd->wait(kDeadline), 0) << notifyd->err();

    // The last two lost; the next event takes the first lost number.
    const std::string lost = deliveries()[2]["SEQ"];
    testsupport::rawSql(mStore.path(), "DELETE FROM alarm_events WHERE seq >= " + lost);
    set("capacity", true);
    notifyd = start();
    ASSERT_TRUE(waitForDeliveries(5)) << notifyd->err();
    EXPECT_EQ(deliveries()[4]["SEQ"], lost);
    EXPECT_TRUE(notifyd->waitForErr("its events up to number " + deliveries()[1]["SEQ"] +
                                        ", older than that one, are taken as delivered",
                                    kDeadline))
        << notifyd->err();
    ASSERT_TRUE(testsupport::waitFor([&] { return positionSeq() == lost; }, kDeadline));
    notifyd->signal(SIGTERM);
    ASSERT_EQ(notifyd->wait(kDeadline), 0) << notifyd->err();

    // The delivered number itself taken by another event, before cardnotifyd starts.
    testsupport::rawSql(mStore.path(), "DELETE FROM alarm_events WHERE seq >= " + lost);
    set("backup-time", true);
    notifyd = start();
    ASSERT_TRUE(waitForDeliveries(6)) << notifyd->err();
    EXPECT_EQ(delivered(), (std::vector<std::string>{"overheat raised", "overheat cleared",
                                                     "overload raised", "overload cleared",
                                                     "capacity raised", "backup-time raised"}));
    EXPECT_EQ(deliveries()[5]["SEQ"], lost);
    EXPECT_TRUE(notifyd->waitForErr("the log holds another event as number " + lost, kDeadline))
        << notifyd->err();
}

// Another writer puts an older event of its own at the delivered number: it is another event
// than the one delivered, older or not, and is delivered; the events before it are not.
TEST_F(CardnotifydProcessTest, AnOlderEventPutAtTheDeliveredNumberIsDelivered) {
    auto notifyd = start();
    // A second after the events before it: those are older than the delivered one.
    const std::time_t setUp = std::time(nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return std::time(nullptr) > setUp; }, kDeadline));
    set("overheat", true);
    ASSERT_TRUE(waitForDeliveries(1)) << notifyd->err();
    const std::string seq = deliveries()[0]["SEQ"];
    ASSERT_TRUE(testsupport::waitFor([&] { return positionSeq() == seq; }, kDeadline));
    notifyd->signal(SIGTERM);
    ASSERT_EQ(notifyd->wait(kDeadline), 0) << notifyd->err();
    testsupport::rawSql(mStore.path(), "UPDATE alarm_events SET event = 'cleared', value = 0,"
                                       " time = time - 60 WHERE seq = " +
                                           seq);
    notifyd = start();
    ASSERT_TRUE(waitForDeliveries(2)) << notifyd->err();
    EXPECT_EQ(delivered(), (std::vector<std::string>{"overheat raised", "overheat cleared"}));
    EXPECT_EQ(deliveries()[1]["SEQ"], seq);
}

// Two cardnotifyd on one position would each run every command.
TEST_F(CardnotifydProcessTest, ASecondCardnotifydOnTheSamePositionIsRefused) {
    const auto notifyd = start();
    testsupport::Process second(CARDNOTIFYD_PATH, args());
    EXPECT_EQ(second.wait(kDeadline), 1) << second.out() << second.err();
    EXPECT_EQ(second.err(), "cardnotifyd: " + mStore.file("position") +
                                " is in use by another cardnotifyd (process " +
                                std::to_string(notifyd->pid()) +
                                "): one cardnotifyd at a time follows a position\n");
    EXPECT_EQ(second.out(), "");
    second.signal(SIGKILL); // in case it was not refused
    constexpr int kEvents = 20;
    flip(mStore.path(), kEvents);
    const auto logged = loggedSeqs();
    ASSERT_TRUE(testsupport::waitFor([&] { return positionSeq() == logged.back(); }, kDeadline))
        << notifyd->err();
    EXPECT_EQ(deliveries().size(), static_cast<std::size_t>(kEvents));
}

// A backlog of several batches (the log is read 100 events at a time), cardnotifyd killed with
// SIGKILL at points across it, among them each side of a batch's end: the position is kept after
// every event, so each kill sends at most the event in flight again, and none is lost.
TEST_F(CardnotifydProcessTest, AKillAnywhereInABacklogOfSeveralBatchesSendsAtMostOneAgain) {
    auto notifyd = start();
    ASSERT_TRUE(testsupport::waitFor([&] { return !positionSeq().empty(); }, kDeadline));
    notifyd->signal(SIGKILL);
    notifyd->wait(kDeadline);
    constexpr int kEvents = 230;
    flip(mStore.path(), kEvents);
    const auto logged = loggedSeqs();
    ASSERT_EQ(logged.size(), static_cast<std::size_t>(kEvents));
    int kills = 0;
    for (const std::size_t after : {1U, 60U, 99U, 100U, 101U, 150U, 199U, 201U}) {
        notifyd = start();
        ASSERT_TRUE(waitForDeliveries(after + static_cast<std::size_t>(kills))) << notifyd->err();
        notifyd->signal(SIGKILL);
        notifyd->wait(kDeadline);
        ++kills;
    }
    notifyd = start();
    ASSERT_TRUE(waitForLastDelivered(logged.back())) << notifyd->err();
    std::map<std::string, int> runs;
    std::vector<long long> order;
    for (auto& env : deliveries()) {
        ++runs[env["SEQ"]];
        order.push_back(std::stoll(env["SEQ"]));
    }
    int again = 0;
    for (std::size_t i = 1; i < order.size(); ++i) {
        // The next event, or the one in flight once more.
        EXPECT_TRUE(order[i] == order[i - 1] + 1 || order[i] == order[i - 1])
            << order[i - 1] << " then " << order[i];
        again += order[i] == order[i - 1] ? 1 : 0;
    }
    EXPECT_LE(again, kills);
    for (const auto& seq : logged) {
        EXPECT_GE(runs[seq], 1) << "event " << seq << " lost";
    }
    std::cout << "delivery figures: " << kEvents << " events, " << kills << " SIGKILLs, " << again
              << " delivered twice" << std::endl;
}

TEST_F(CardnotifydProcessTest, ABadConfigurationIsOneMessageAndStatus2) {
    const struct Case {
        std::string config; // empty: none written, --config names a missing file
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {"timeout = never\nexec = " + mHook + "\n", {}, "notify.conf:1: timeout must be"},
        {"exec = hook\n", {}, "notify.conf:1: the command must start with an absolute path"},
        {"# all commented out\n", {}, "notify.conf: no command to run"},
        {"exec = " + mStore.file("missing") + "\n", {}, "cannot run " + mStore.file("missing")},
        {"exec = " + mStore.dir() + "\n", {}, "not a regular file"},
        {"", {}, "cannot read the configuration: No such file"},
        {"retries = 1\n", {"--exec", "relative"}, "--exec: the command must start"},
        {"retries = 1\n", {"--bogus"}, "unknown argument \"--bogus\""},
    };
    for (const auto& c : cases) {
        ::unlink(mStore.file("notify.conf").c_str());
        if (!c.config.empty()) {
            configure(c.config);
        }
        auto all = args();
        all.insert(all.end(), c.extra.begin(), c.extra.end());
        const auto result = testsupport::run(CARDNOTIFYD_PATH, all, {}, kDeadline);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.rfind("cardnotifyd: ", 0), 0U) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // --exec alone needs no configuration file at the default place.
    EXPECT_EQ(testsupport::run(CARDNOTIFYD_PATH, {"--exec", "relative"}, {}, kDeadline).status, 2);
}

} // namespace
