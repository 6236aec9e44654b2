// The by-card alarms as a user sees them: the built daemon against a temporary store, driven only
// through the store's settings and channels.
#include "AlarmStoreFixture.h"
#include "testsupport/Process.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

namespace alarmtest {
namespace {

using namespace std::chrono_literals;

// Without the system's configuration file the daemon waits for device 2 to be in service.
constexpr cdsapi::DeviceId kPowerDistribution = 2;
constexpr std::uint32_t kInService = 15;

constexpr const char* kOverheat = "PowerDistribution.Status.DeviceOverheatByCard";
constexpr const char* kTemperature = "PowerDistribution.Measure.Temperature";

qz::proto::PowerMiscSettings overheatSettings(bool enabled, std::int32_t hundredths) {
    qz::proto::PowerMiscSettings misc;
    auto* alarm = misc.mutable_device_overheated();
    setThresholdAlarm(alarm->mutable_enable(), alarm->mutable_threshold(), enabled, hundredths);
    return misc;
}

class CardAlarmdEndToEndTest : public AlarmStoreFixture {
protected:
    CardAlarmdEndToEndTest() {
        mAdmin.ensureDevice(cdsapi::kNoParent, "PowerDistributionService", kPowerDistribution);
        mAdmin.ensureChannel(kPowerDistribution, "PowerDistribution.Status.OperatingStatus",
                             qz::CValue(kInService));
    }

    bool overheatIs(bool expected) {
        return value(environment(), kOverheat) == qz::CValue(expected);
    }
    bool overheatAlarmHandling() {
        const auto info = channel(environment(), kOverheat);
        return info && info->alarmEnabled;
    }
    void setTemperature(float celsius) {
        setChannel(environment(), kTemperature, qz::CValue(celsius));
    }
};

TEST_F(CardAlarmdEndToEndTest, OverheatAlarmFollowsTemperatureAndSettings) {
    setTemperature(40.0F);
    setSettings(overheatSettings(true, 5000)); // 50.0

    testsupport::Process daemon(CARDALARMD_PATH);

    // Every alarm's settings object has set up its status channel.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return overheatIs(false) &&
                   value(output(), "PowerDistribution.Status.DeviceOverloadByCard") ==
                       qz::CValue(false) &&
                   value(powerBank(), "PowerDistribution.Status.BatteryBackupTimeLowByCard") ==
                       qz::CValue(false) &&
                   value(powerBank(), "PowerDistribution.Status.BatteryRemainCapacityLowByCard") ==
                       qz::CValue(false) &&
                   value(powerBank(), "PowerDistribution.Status.LcmExpiredByCard") ==
                       qz::CValue(false) &&
                   !value(powerBank(), "PowerDistribution.Status.LcmReplacementDate").empty();
        },
        20s))
        << daemon.err();
    EXPECT_TRUE(overheatAlarmHandling());

    setTemperature(50.5F);
    EXPECT_TRUE(testsupport::waitFor([&] { return overheatIs(true); }, 10s)) << daemon.err();

    setTemperature(48.5F); // below 50.0 - 1.0
    EXPECT_TRUE(testsupport::waitFor([&] { return overheatIs(false); }, 10s)) << daemon.err();

    // A lower threshold reaches the status through the reload, without a restart.
    setSettings(overheatSettings(true, 4500));
    EXPECT_TRUE(testsupport::waitFor([&] { return overheatIs(true); }, 10s)) << daemon.err();

    setSettings(overheatSettings(false, 4500));
    EXPECT_TRUE(
        testsupport::waitFor([&] { return overheatIs(false) && !overheatAlarmHandling(); }, 10s))
        << daemon.err();

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(10s), 0) << daemon.err();
}

} // namespace
} // namespace alarmtest
