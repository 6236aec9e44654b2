// The built cardsnmpd under the real snmpd on the loopback, read with the real snmpget, snmpwalk
// and snmpset and heard with the real snmptrapd: values that follow the store, alarms that enter
// and leave upsAlarmTable with their traps, restarts of either side, and the protocol's errors.
// Numeric identifiers only: no MIB file is needed.
#include "cardmodel/Alarms.h"
#include "cdsapi/CdsAccessor.h"
#include "testsupport/ExampleDevice.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

using std::chrono::seconds;

// Long enough for a busy machine, a sanitizer build or an emulated one; snmpd comes back within
// cardsnmpd's ping interval (5 s).
constexpr seconds kDeadline{60};

constexpr const char* kSnmpd = "/usr/sbin/snmpd";
constexpr const char* kSnmptrapd = "/usr/sbin/snmptrapd";
constexpr const char* kUps = ".1.3.6.1.2.1.33";

std::string refOf(const cardmodel::Alarm& alarm) {
    return "20/" + std::string(alarm.devicePath) + ":" + alarm.statusChannel;
}

class CardsnmpdProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The tools and daemons read no MIB files (Debian leaves most out and says so at length).
        ::setenv("MIBS", "", 1);    // NOLINT(concurrency-mt-unsafe)
        ::setenv("MIBDIRS", "", 1); // NOLINT(concurrency-mt-unsafe)
    }

    // The store as cardalarmd leaves it: each alarm's status channel made and cleared, its
    // handling on (so that the alarm log records its raises and clears).
    void SetUp() override {
        testsupport::seedExampleDevice(mStore.path());
        for (const auto& each : cardmodel::alarms()) {
            ASSERT_EQ(cdsctl({"set", refOf(each), "false", "--kind", "bool", "--create"}).status,
                      0);
        }
        cdsapi::StoreAdmin admin(mStore.path());
        cdsapi::CdsAccessor accessor("CardsnmpdProcessTest", true, mStore.path());
        for (const auto& channel : admin.channels()) {
            if (channel.name.find(".Status.") != std::string::npos) {
                accessor.inBand().setChannelAlarmEnabled(channel.id, true);
            }
        }
        mPort = testsupport::freeLoopbackPort(SOCK_DGRAM);
        mTrapPort = testsupport::freeLoopbackPort(SOCK_DGRAM);
        mSocket = mStore.file("agentx");
        // A read community for the tests, a write one to show that sets are refused by
        // cardsnmpd itself (snmpd lets them through to it), both limited to the UPS MIB; traps
        // to the test's snmptrapd.
        write("snmpd.conf", "master agentx\n"
                            "agentXSocket " +
                                mSocket +
                                "\n"
                                "agentaddress udp:127.0.0.1:" +
                                std::to_string(mPort) +
                                "\n"
                                "rocommunity test 127.0.0.1 " +
                                kUps +
                                "\n"
                                "rwcommunity testwrite 127.0.0.1 " +
                                kUps +
                                "\n"
                                "trap2sink udp:127.0.0.1:" +
                                std::to_string(mTrapPort) + " test\n");
        write("snmptrapd.conf", "disableAuthorization yes\n"
                                "snmpTrapdAddr udp:127.0.0.1:" +
                                    std::to_string(mTrapPort) + "\n");
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(mStore.file(name), std::ios::trunc) << text;
    }

    testsupport::RunResult cdsctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"--store", mStore.path()});
        return testsupport::run(CDSCTL_PATH, args, {}, kDeadline);
    }

    void setAlarm(const char* name, bool raised) {
        const auto result =
            cdsctl({"set", refOf(*cardmodel::findAlarm(name)), raised ? "true" : "false"});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // The persistent folder in the scratch folder: nothing under /var/lib/snmp.
    std::vector<std::string> agentEnv() const {
        return {"SNMP_PERSISTENT_DIR=" + mStore.file("snmp-persist")};
    }

    std::unique_ptr<testsupport::Process> startSnmpd() {
        auto snmpd = std::make_unique<testsupport::Process>(
            kSnmpd, std::vector<std::string>{"-f", "-Lo", "-C", "-c", mStore.file("snmpd.conf")},
            agentEnv());
        EXPECT_TRUE(snmpd->waitForOut("NET-SNMP version", kDeadline)) << snmpd->out();
        return snmpd;
    }

    std::unique_ptr<testsupport::Process> startTrapd() {
        auto trapd = std::make_unique<testsupport::Process>(
            kSnmptrapd,
            std::vector<std::string>{"-f", "-Lo", "-On", "-C", "-c", mStore.file("snmptrapd.conf")},
            agentEnv());
        EXPECT_TRUE(trapd->waitForOut("NET-SNMP version", kDeadline)) << trapd->out();
        return trapd;
    }

    // cardsnmpd, once snmpd has its registration.
    std::unique_ptr<testsupport::Process> startSubagent() {
        auto subagent = std::make_unique<testsupport::Process>(
            CARDSNMPD_PATH,
            std::vector<std::string>{"--store", mStore.path(), "--agentx-socket", mSocket});
        EXPECT_TRUE(subagent->waitForOut("connected to snmpd", kDeadline)) << subagent->err();
        return subagent;
    }

    testsupport::RunResult snmp(const char* tool, std::vector<std::string> args,
                                const char* community = "test") {
        args.insert(args.begin(), {"-v2c", "-c", community, "-On", "-t", "5", "-r", "1",
                                   "127.0.0.1:" + std::to_string(mPort)});
        return testsupport::run(std::string("/usr/bin/") + tool, args, {}, kDeadline);
    }

    // The instances below `oid`, one "OID = TYPE: value" line each; without the end of the view
    // that a walk to the end of the UPS MIB meets (the communities see nothing else).
    std::string walk(const std::string& oid = kUps) {
        std::string out = snmp("snmpwalk", {oid}).out;
        const auto end = out.find(" = No more variables left in this MIB View");
        if (end != std::string::npos) {
            out.erase(out.rfind('\n', end) + 1);
        }
        return out;
    }

    bool waitForWalk(const std::string& oid, const std::string& expected) {
        std::string last;
        const bool seen =
            testsupport::waitFor([&] { return (last = walk(oid)) == expected; }, kDeadline);
        EXPECT_TRUE(seen) << "last walk:\n" << last << "expected:\n" << expected;
        return seen;
    }

    testsupport::TempStore mStore;
    int mPort = 0;
    int mTrapPort = 0;
    std::string mSocket;
};

TEST_F(CardsnmpdProcessTest, ServesTheStoreAsItChangesAndAnswersBadRequestsWithTheErrors) {
    const auto snmpd = startSnmpd();
    const auto subagent = startSubagent();

    // The seeded device: 1800 s left, 80 %, one output line at 40 %, no alarm, no test.
    const std::string ups = std::string(kUps) + ".1";
    EXPECT_EQ(walk(), ups + ".2.3.0 = INTEGER: 30\n" +                //
                          ups + ".2.4.0 = INTEGER: 80\n" +            //
                          ups + ".4.3.0 = INTEGER: 1\n" +             //
                          ups + ".4.4.1.5.1 = INTEGER: 40\n" +        //
                          ups + ".6.1.0 = Gauge32: 0\n" +             //
                          ups + ".7.1.0 = OID: " + ups + ".7.7.1\n" + //
                          ups + ".7.3.0 = INTEGER: 6\n");

    ASSERT_EQ(cdsctl({"set",
                      "20/BackupSystem/BackupSystem.PowerBank:"
                      "PowerDistribution.Measure.StateOfCharge",
                      "55.6"})
                  .status,
              0);
    ASSERT_EQ(
        cdsctl({"set", "20/Outputs/Outputs.1:PowerDistribution.Measure.PercentLoad", "117"}).status,
        0);
    waitForWalk(ups + ".2.4", ups + ".2.4.0 = INTEGER: 56\n");
    waitForWalk(ups + ".4.4", ups + ".4.4.1.5.1 = INTEGER: 117\n");

    // The protocol's answers: objects the card does not have, an instance it has not, a walk
    // and a get-next past the end, a set.
    const auto unknown = snmp("snmpget", {ups + ".2.5.0", ups + ".6.2.1.2.9", ups + ".2.4.0"});
    EXPECT_EQ(unknown.out, ups + ".2.5.0 = No Such Object available on this agent at this OID\n" +
                               ups +
                               ".6.2.1.2.9 = No Such Instance currently exists at this OID\n" +
                               ups + ".2.4.0 = INTEGER: 56\n");
    const auto pastEnd = snmp("snmpgetnext", {ups + ".7.3.0"});
    EXPECT_EQ(pastEnd.out, ups + ".7.3.0 = No more variables left in this MIB View (It is past "
                                 "the end of the MIB tree)\n");
    const auto set = snmp("snmpset", {ups + ".7.1.0", "o", ups + ".7.7.4"}, "testwrite");
    EXPECT_NE(set.status, 0);
    EXPECT_NE(set.err.find("notWritable"), std::string::npos) << set.err;
    EXPECT_EQ(snmp("snmpget", {ups + ".7.1.0"}).out, ups + ".7.1.0 = OID: " + ups + ".7.7.1\n");

    // A prompt, clean stop.
    subagent->signal(SIGTERM);
    EXPECT_EQ(subagent->wait(kDeadline), 0);
    EXPECT_NE(subagent->out().find("stopped"), std::string::npos);
    EXPECT_EQ(subagent->err(), "");
}

// A measure that another writer left damaged (not of its kind, out of its kind's or its channel's
// range) leaves its object alone out of the answer: noSuchInstance, the other objects of the same
// request answered. Told once while it lasts, and once when it ends.
TEST_F(CardsnmpdProcessTest, ADamagedMeasureLeavesOnlyItsObjectOutOfTheAnswer) {
    const auto snmpd = startSnmpd();
    const auto subagent = startSubagent();
    // Its registration told, so that what it says next is about the requests.
    ASSERT_TRUE(subagent->waitForOut("serving the UPS MIB", kDeadline)) << subagent->out();
    const std::string ups = std::string(kUps) + ".1";
    const std::string minutes = ups + ".2.3.0";
    const std::string charge = ups + ".2.4.0";
    const std::string load = ups + ".4.4.1.5.1";
    const std::string served[] = {minutes + " = INTEGER: 30", charge + " = INTEGER: 80",
                                  load + " = INTEGER: 40"};
    const std::string noInstance = " = No Such Instance currently exists at this OID";
    const std::string remainingRow =
        " WHERE name = '" + std::string(cardmodel::findAlarm("backup-time")->measureChannel) + "'";
    const std::string chargeRow =
        " WHERE name = '" + std::string(cardmodel::findAlarm("capacity")->measureChannel) + "'";
    const struct Case {
        const char* sql;
        std::size_t object; // in `served`
        const char* name;
    } cases[] = {
        {"kind = 5, value = 'abc'", 1, "upsEstimatedChargeRemaining.0"},
        {"kind = 5, value = x'0102'", 1, "upsEstimatedChargeRemaining.0"},
        {"kind = 5, value = 150", 1, "upsEstimatedChargeRemaining.0"},
        {"kind = 5, value = -5", 1, "upsEstimatedChargeRemaining.0"},
        {"kind = 5, value = x'0000c07f'", 1, "upsEstimatedChargeRemaining.0"},
        {"kind = 3, value = 42.5", 0, "upsEstimatedMinutesRemaining.0"},
        {"kind = 3, value = -60", 0, "upsEstimatedMinutesRemaining.0"},
        {"kind = 3, value = 4294967396", 0, "upsEstimatedMinutesRemaining.0"},
        {"kind = 3, value = 'abc'", 0, "upsEstimatedMinutesRemaining.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::size_t errBefore = subagent->err().size();
        const std::size_t outBefore = subagent->out().size();
        const bool onCharge = c.object == 1;
        testsupport::rawSql(mStore.path(), std::string("UPDATE channels SET ") + c.sql +
                                               (onCharge ? chargeRow : remainingRow));
        std::string expected;
        for (std::size_t i = 0; i < 3; ++i) {
            expected +=
                (i == c.object ? (i == 0 ? minutes : charge) + noInstance : served[i]) + "\n";
        }
        // Asked twice: the fault is told once.
        for (int request = 0; request < 2; ++request) {
            const auto answer = snmp("snmpget", {minutes, charge, load});
            EXPECT_EQ(answer.status, 0) << answer.err;
            EXPECT_EQ(answer.out, expected);
        }
        testsupport::rawSql(mStore.path(),
                            onCharge ? "UPDATE channels SET kind = 5, value = 80.0" + chargeRow
                                     : "UPDATE channels SET kind = 3, value = 1800" + remainingRow);
        EXPECT_EQ(snmp("snmpget", {minutes, charge, load}).out,
                  served[0] + "\n" + served[1] + "\n" + served[2] + "\n");
        // One line when it starts, one when it ends.
        ASSERT_TRUE(subagent->waitForOut(std::string(c.name) + " is served again", kDeadline))
            << subagent->out();
        const std::string err = subagent->err().substr(errBefore);
        EXPECT_EQ(err.rfind(std::string(c.name) + " left out: its value ", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_EQ(subagent->out().substr(outBefore),
                  std::string(c.name) + " is served again (left out of 2 requests)\n");
    }
}

// The traps that snmptrapd printed, one line each ("... = OID: ...2.3\t...").
std::vector<std::string> trapsOf(const std::string& trapdOut) {
    std::vector<std::string> traps;
    std::istringstream lines(trapdOut);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.2.1.33.2.") != std::string::npos) {
            traps.push_back(line);
        }
    }
    return traps;
}

// The trap of alarm row `row` (well-known alarm `wellKnown`), added or removed.
std::string trapOf(bool added, int row, int wellKnown) {
    const std::string ups = ".1.3.6.1.2.1.33";
    return ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + ups + (added ? ".2.3" : ".2.4") + "\t" + ups +
           ".1.6.2.1.1." + std::to_string(row) + " = INTEGER: " + std::to_string(row) + "\t" + ups +
           ".1.6.2.1.2." + std::to_string(row) + " = OID: " + ups + ".1.6.3." +
           std::to_string(wellKnown);
}

TEST_F(CardsnmpdProcessTest, AlarmsEnterAndLeaveTheTableWithATrapEach) {
    const auto trapd = startTrapd();
    const auto snmpd = startSnmpd();
    // Raised before the start: in the table, but no trap (a subagent keeps no position).
    setAlarm("replacement", true);
    const auto subagent = startSubagent();
    setAlarm("overheat", true);
    setAlarm("capacity", true);

    const std::string alarm = std::string(kUps) + ".1.6";
    std::string rows;
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return (rows = walk(alarm)).find(alarm + ".1.0 = Gauge32: 3\n") == 0; }, kDeadline))
        << rows;
    const struct Row {
        int id;
        int wellKnown;
    } expected[] = {{2, 3}, {3, 1}, {4, 5}};
    std::string descrs;
    for (const auto& row : expected) {
        descrs += alarm + ".2.1.2." + std::to_string(row.id) + " = OID: " + alarm + ".3." +
                  std::to_string(row.wellKnown) + "\n";
    }
    EXPECT_NE(rows.find(descrs), std::string::npos) << rows;
    EXPECT_NE(rows.find(alarm + ".2.1.3.4 = Timeticks: "), std::string::npos) << rows;

    setAlarm("overheat", false);
    waitForWalk(alarm + ".1", alarm + ".1.0 = Gauge32: 2\n");
    EXPECT_EQ(snmp("snmpget", {alarm + ".2.1.2.4"}).out,
              alarm + ".2.1.2.4 = No Such Instance currently exists at this OID\n");

    const std::vector<std::string> traps = {trapOf(true, 4, 5), trapOf(true, 2, 3),
                                            trapOf(false, 4, 5)};
    ASSERT_TRUE(testsupport::waitFor([&] { return trapsOf(trapd->out()).size() >= traps.size(); },
                                     kDeadline))
        << trapd->out();
    const auto received = trapsOf(trapd->out());
    ASSERT_EQ(received.size(), traps.size()) << trapd->out();
    for (std::size_t i = 0; i < traps.size(); ++i) {
        EXPECT_NE(received[i].find(traps[i]), std::string::npos)
            << received[i] << "\nexpected " << traps[i];
    }
}

// A burst of 150 events in one commit, past the 100 that one read of the log takes: snmptrapd gets
// a trap for each, once, in the log's order (added and removed alternate), and then no more.
TEST_F(CardsnmpdProcessTest, ABurstPastOneBatchGetsEveryTrapOnceInOrder) {
    const auto trapd = startTrapd();
    const auto snmpd = startSnmpd();
    const auto subagent = startSubagent();
    std::string sql = "BEGIN;";
    for (int i = 1; i <= 150; ++i) {
        sql += " UPDATE channels SET value = " + std::to_string(i % 2) +
               " WHERE name = 'PowerDistribution.Status.DeviceOverheatByCard';";
    }
    testsupport::rawSql(mStore.path(), sql + " COMMIT;");
    ASSERT_TRUE(
        testsupport::waitFor([&] { return trapsOf(trapd->out()).size() >= 150; }, kDeadline))
        << trapsOf(trapd->out()).size() << " traps\n"
        << subagent->err();
    // One more event: its trap comes after the burst's, and none of theirs again.
    setAlarm("overload", true);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return trapsOf(trapd->out()).size() >= 151; }, kDeadline));
    const auto received = trapsOf(trapd->out());
    ASSERT_EQ(received.size(), 151u);
    for (std::size_t i = 0; i < 150; ++i) {
        EXPECT_NE(received[i].find(trapOf(i % 2 == 0, 4, 5)), std::string::npos)
            << "trap " << i << ": " << received[i];
    }
    EXPECT_NE(received[150].find(trapOf(true, 5, 8)), std::string::npos) << received[150];
    EXPECT_EQ(subagent->err(), "");
}

TEST_F(CardsnmpdProcessTest, SurvivesRestartsOfItselfAndOfSnmpd) {
    auto snmpd = startSnmpd();
    auto subagent = startSubagent();
    const std::string present = std::string(kUps) + ".1.6.1";
    waitForWalk(present, present + ".0 = Gauge32: 0\n");

    // Killed outright: snmpd notices the socket close; a new one registers again.
    subagent->signal(SIGKILL);
    ASSERT_TRUE(subagent->wait(kDeadline));
    subagent = startSubagent();
    waitForWalk(present, present + ".0 = Gauge32: 0\n");

    // snmpd away: an alarm meanwhile gets no trap (told once), and the table has it when snmpd
    // is back, without a restart of cardsnmpd.
    snmpd->signal(SIGTERM);
    ASSERT_TRUE(snmpd->wait(kDeadline));
    ASSERT_TRUE(subagent->waitForErr("lost snmpd at " + mSocket, kDeadline)) << subagent->err();
    setAlarm("overload", true);
    ASSERT_TRUE(subagent->waitForErr("upsTrapAlarmEntryAdded for overload", kDeadline))
        << subagent->err();
    snmpd = startSnmpd();
    ASSERT_TRUE(subagent->waitForOut("snmpd is back at " + mSocket, kDeadline))
        << subagent->out() << subagent->err();
    waitForWalk(present, present + ".0 = Gauge32: 1\n");
    // Told once each: the loss and the unsent trap.
    const std::string err = subagent->err();
    EXPECT_EQ(err.find("lost snmpd"), err.rfind("lost snmpd")) << err;
    EXPECT_EQ(err.find("not sent: snmpd is away"), err.rfind("not sent: snmpd is away")) << err;
}

} // namespace
