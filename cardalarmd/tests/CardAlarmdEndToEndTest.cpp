// The by-card alarms as a user sees them: the built daemon against a temporary store, driven and
// read through the operator's tool.
#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "cdsapi/StoreAdmin.h"
#include "testsupport/DatagramSocket.h"
#include "testsupport/Occurrences.h"
#include "testsupport/Process.h"
#include "testsupport/SignOfLife.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace alarmtest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOverheat = "20/Environment:PowerDistribution.Status.DeviceOverheatByCard";
constexpr const char* kTemperature = "20/Environment:PowerDistribution.Measure.Temperature";

std::string overheatSettings(bool enabled, int hundredths) {
    return std::string(R"({"power_misc": {"device_overheated": {"enable": {"value": )") +
           (enabled ? "true" : "false") + R"(}, "threshold": {"value": )" +
           std::to_string(hundredths) + "}}}}";
}

class CardAlarmdEndToEndTest : public AlarmStoreFixture {
protected:
    // Without the system's configuration file the daemon waits for device 2 to be in service,
    // as the example tree holds it.
    CardAlarmdEndToEndTest() {
        setChannel(environment(), "PowerDistribution.Measure.Temperature", qz::CValue(40.0F));
    }

    static testsupport::RunResult cdsctl(const std::vector<std::string>& args,
                                         const std::string& input = {}) {
        return testsupport::run(CDSCTL_PATH, args, input);
    }
    static void setSettings(const std::string& json) {
        const auto result = cdsctl({"settings", "set", "KIV_POWER_MISC"}, json);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    static void setTemperature(const std::string& value) {
        const auto result = cdsctl({"set", kTemperature, value});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    // What `cdsctl get` prints for the channel, without the line end.
    static std::string get(const std::string& ref) {
        const auto result = cdsctl({"get", ref});
        return result.status == 0 ? result.out.substr(0, result.out.find('\n')) : "";
    }
    static bool overheatReads(const std::string& expected) {
        return testsupport::waitFor([&] { return get(kOverheat) == expected; }, 10s);
    }
    // Writes the temperature and waits for the status to read `expected`; the seconds from the
    // write's return to the daemon's write of the status (by the store's time stamps), or -1.
    std::int64_t secondsUntilOverheat(const std::string& temperature, bool expected) {
        setTemperature(temperature);
        const std::int64_t written = std::time(nullptr);
        const std::string text = expected ? "true" : "false";
        if (!overheatReads(text)) {
            return -1;
        }
        const auto info = channel(environment(), "PowerDistribution.Status.DeviceOverheatByCard");
        return info ? info->changedAt - written : -1;
    }
    bool overheatAlarmHandling() {
        const auto info = channel(environment(), "PowerDistribution.Status.DeviceOverheatByCard");
        return info && info->alarmEnabled;
    }
};

TEST_F(CardAlarmdEndToEndTest, OverheatAlarmFollowsTemperatureAndSettings) {
    setSettings(overheatSettings(true, 5000)); // 50.0

    // As under a service manager: readiness, watchdog pings from the alarm tick, the alarm states
    // in the status line once per change, the stop.
    testsupport::DatagramSocket manager(mStore.path() + ".notify");
    // A ping every 5 s at most: the socket queues ten datagrams, and the test reads them only
    // while it waits for one.
    testsupport::Process daemon(CARDALARMD_PATH, {},
                                {"NOTIFY_SOCKET=" + manager.path(), "WATCHDOG_USEC=10000000"});
    std::vector<std::string> notices;
    EXPECT_TRUE(manager.waitFor("READY=1\nSTATUS=evaluating the by-card alarms", 20s, notices))
        << daemon.err();
    // Each state is waited for as it comes, which reads the pings before it too.
    const auto told = [&](const std::string& state) {
        return manager.waitFor("STATUS=" + state, 10s, notices);
    };
    EXPECT_TRUE(told("no alarm active")); // right after readiness, from the settings' loads
    EXPECT_TRUE(manager.waitFor("WATCHDOG=1", 10s, notices));

    // Every alarm's settings object has set up its channels.
    const std::string powerBank = "20/BackupSystem/BackupSystem.PowerBank:";
    const std::vector<std::string> statuses{
        kOverheat,
        "20/Outputs/Outputs.1:PowerDistribution.Status.DeviceOverloadByCard",
        powerBank + "PowerDistribution.Status.BatteryBackupTimeLowByCard",
        powerBank + "PowerDistribution.Status.BatteryRemainCapacityLowByCard",
        powerBank + "PowerDistribution.Status.LcmExpiredByCard",
    };
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            for (const auto& status : statuses) {
                if (get(status) != "false") {
                    return false;
                }
            }
            return get(powerBank + "PowerDistribution.Status.LcmReplacementDate") == "0";
        },
        20s))
        << daemon.err();
    EXPECT_TRUE(overheatAlarmHandling());

    // The promise of the README: the status follows the measure within 3 s (on the card; the
    // emulator of the cross build's suite is several times slower).
    const std::int64_t promised = testsupport::underEmulation() ? 6 : 3;
    const std::int64_t raised = secondsUntilOverheat("50.5", true);
    EXPECT_GE(raised, 0) << daemon.err();
    EXPECT_LE(raised, promised);
    EXPECT_TRUE(told("1 alarm active: overheat"));
    const std::int64_t cleared = secondsUntilOverheat("48.5", false); // below 50.0 - 1.0
    EXPECT_GE(cleared, 0) << daemon.err();
    EXPECT_LE(cleared, promised);
    EXPECT_TRUE(told("no alarm active"));

    // A lower threshold reaches the status through the reload, without a restart.
    setSettings(overheatSettings(true, 4500));
    EXPECT_TRUE(overheatReads("true")) << daemon.err();
    EXPECT_TRUE(told("1 alarm active: overheat"));

    setSettings(overheatSettings(false, 4500));
    EXPECT_TRUE(overheatReads("false")) << daemon.err();
    EXPECT_FALSE(overheatAlarmHandling());
    EXPECT_TRUE(told("no alarm active"));

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(10s), 0) << daemon.err();
    EXPECT_TRUE(manager.waitFor("STOPPING=1", 10s, notices));
    std::vector<std::string> states;
    for (const auto& notice : notices) {
        if (notice.rfind("STATUS=", 0) == 0) {
            states.push_back(notice);
        }
    }
    // Raised, cleared, raised by the lower threshold, cleared by the disable; once each.
    EXPECT_EQ(states,
              (std::vector<std::string>{"STATUS=no alarm active", "STATUS=1 alarm active: overheat",
                                        "STATUS=no alarm active", "STATUS=1 alarm active: overheat",
                                        "STATUS=no alarm active"}));
}

// Whether the alarm states are kept, as the operator's tool and a monitoring system see it: not
// known before the daemon has run, kept while it runs, stale (with since when) while it is frozen
// and its last sign of life is old, kept again once it runs on; status --check follows.
TEST_F(CardAlarmdEndToEndTest, TheAlarmStatesReadStaleWhileTheDaemonIsFrozen) {
    setSettings(overheatSettings(true, 5000)); // 50.0
    const auto check = [] { return cdsctl({"status", "--check"}); };
    const auto freshness = [] {
        const auto result = cdsctl({"alarm", "list", "--json"});
        return result.status == 0
                   ? nlohmann::json::parse(result.out)[0]["freshness"].get<std::string>()
                   : "";
    };
    auto result = check();
    EXPECT_EQ(result.status, 3) << result.out;
    EXPECT_EQ(result.out.rfind("CARD UNKNOWN - cannot tell whether cardalarmd keeps", 0), 0U)
        << result.out;

    testsupport::Process daemon(CARDALARMD_PATH);
    ASSERT_TRUE(testsupport::waitFor([&] { return freshness() == "fresh"; }, 20s)) << daemon.err();
    ASSERT_TRUE(overheatReads("false")) << daemon.err();
    result = check();
    EXPECT_EQ(result.status, 0) << result.out;
    // The line says after the alarms whether the machine's clock is synchronised.
    EXPECT_EQ(result.out.rfind("CARD OK - no alarm active", 0), 0U) << result.out;
    EXPECT_NE(result.out.find(" | temperature=40;;~:50"), std::string::npos) << result.out;

    // Frozen, and its last sign of life 20 s old: as after 20 s of standing still.
    daemon.signal(SIGSTOP);
    const std::string alive = mStore.runtimeDir() + "/cardalarmd.alive";
    testsupport::plantBeat(alive, std::chrono::seconds(20), std::time(nullptr) - 20);
    EXPECT_EQ(freshness(), "stale");
    result = check();
    EXPECT_EQ(result.status, 3) << result.out;
    EXPECT_EQ(result.out.rfind("CARD UNKNOWN - alarm states not kept since ", 0), 0U) << result.out;
    const auto list = cdsctl({"alarm", "list"});
    EXPECT_NE(list.out.find("alarm states NOT KEPT since "), std::string::npos) << list.out;

    daemon.signal(SIGCONT);
    EXPECT_TRUE(testsupport::waitFor([&] { return freshness() == "fresh"; }, 20s)) << daemon.err();
    EXPECT_GE(secondsUntilOverheat("50.5", true), 0) << daemon.err();
    result = check();
    EXPECT_EQ(result.status, 2) << result.out;
    EXPECT_EQ(result.out.rfind("CARD CRITICAL - overheat", 0), 0U) << result.out;
    EXPECT_NE(result.out.find(" | temperature=50.5;;~:50"), std::string::npos) << result.out;

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(10s), 0) << daemon.err();
}

// The store's alarm log and the status channel agree whatever happens to the daemon: killed
// right after a raise, the raise is the log's last overheat event; started again after the
// temperature fell meanwhile, its first evaluation clears the alarm, and the clear is logged
// once, nothing more (a status written again with the value it holds is no event).
TEST_F(CardAlarmdEndToEndTest, TheAlarmLogAgreesWithTheStatusAcrossAKill) {
    setSettings(overheatSettings(true, 5000)); // 50.0
    const auto overheatEvents = [this] {
        std::vector<cdsapi::AlarmEvent> events;
        for (auto& event : cdsapi::StoreAdmin(mStore.path()).alarmEvents()) {
            if (event.channel == "PowerDistribution.Status.DeviceOverheatByCard" &&
                (event.kind == cdsapi::AlarmEvent::Raised ||
                 event.kind == cdsapi::AlarmEvent::Cleared)) {
                events.push_back(std::move(event));
            }
        }
        return events;
    };
    {
        testsupport::Process daemon(CARDALARMD_PATH);
        ASSERT_TRUE(overheatReads("false")) << daemon.err();
        ASSERT_GE(secondsUntilOverheat("50.5", true), 0) << daemon.err();
        daemon.signal(SIGKILL);
        daemon.wait(10s);
    }
    auto events = overheatEvents();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events.back().kind, cdsapi::AlarmEvent::Raised);

    setTemperature("40");
    testsupport::Process daemon(CARDALARMD_PATH);
    ASSERT_TRUE(overheatReads("false")) << daemon.err();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(10s), 0) << daemon.err();
    events = overheatEvents();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events.back().kind, cdsapi::AlarmEvent::Cleared);
}

// A service manager that stopped reading its socket: the alarms still follow the measures and
// SIGTERM still stops the daemon; the dropped notifications are told once.
TEST_F(CardAlarmdEndToEndTest, AFullNotificationSocketHoldsUpNeitherTheAlarmsNorTheStop) {
    setSettings(overheatSettings(true, 5000)); // 50.0
    testsupport::DatagramSocket manager(mStore.path() + ".notify");
    ASSERT_GT(manager.fill(), 0);
    testsupport::Process daemon(CARDALARMD_PATH, {},
                                {"NOTIFY_SOCKET=" + manager.path(), "WATCHDOG_USEC=2000000"});
    ASSERT_TRUE(overheatReads("false")) << daemon.err();
    EXPECT_GE(secondsUntilOverheat("50.5", true), 0) << daemon.err();

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(10s), 0) << daemon.err();
    EXPECT_EQ(testsupport::occurrences(daemon.err(), manager.droppedNotice()), 1U)
        << "to be told once:\n"
        << daemon.err();
}

} // namespace
} // namespace alarmtest
