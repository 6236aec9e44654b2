#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "cardalarmd/tests/ThresholdAlarms.h"
#include "testsupport/FdCapture.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace alarmtest {
namespace {

using namespace orx::kivpowermisc;

template <typename Cds>
class ThresholdConfigTest : public AlarmStoreFixture {
protected:
    cdsapi::DeviceId alarmDevice() const { return device(ThresholdAlarm<Cds>::kDevice); }
    qz::CValue status() { return value(alarmDevice(), ThresholdAlarm<Cds>::kStatus); }
    bool statusAlarmEnabled() {
        const auto info = channel(alarmDevice(), ThresholdAlarm<Cds>::kStatus);
        return info && info->alarmEnabled;
    }
    void setMeasure(const qz::CValue& measure) {
        setChannel(alarmDevice(), ThresholdAlarm<Cds>::kMeasure, measure);
    }
};

using ThresholdConfigs = ::testing::Types<BackupTimeByCardCds, BatteryCapByCardCds,
                                          DeviceOverheatByCardCds, DeviceOverloadByCardCds>;
struct ThresholdConfigNames {
    template <typename Cds>
    static std::string GetName(int /*index*/) {
        return ThresholdAlarm<Cds>::kName;
    }
};
TYPED_TEST_SUITE(ThresholdConfigTest, ThresholdConfigs, ThresholdConfigNames);

TYPED_TEST(ThresholdConfigTest, SettingsWithoutItsSubMessageReadDisabledAndZero) {
    using Alarm = ThresholdAlarm<TypeParam>;
    this->setSettings(lcmSettings(true, 1000, 12)); // another alarm's settings only
    this->setMeasure(Alarm::activeMeasure());
    ASSERT_EQ(this->channelId(this->alarmDevice(), Alarm::kStatus), cdsapi::kInvalidId);

    TypeParam cds;
    cds.initialize();

    EXPECT_FALSE(cds.isEnabled());
    EXPECT_EQ(cds.getThreshold(), typename TypeParam::Threshold{0});
    EXPECT_EQ(cds.getStatusChannelId(), this->channelId(this->alarmDevice(), Alarm::kStatus));
    EXPECT_EQ(cds.getMeasureChannelId(), this->channelId(this->alarmDevice(), Alarm::kMeasure));
    EXPECT_EQ(this->status(), qz::CValue(false));
    EXPECT_FALSE(this->statusAlarmEnabled());
}

TYPED_TEST(ThresholdConfigTest, LoadDecidesAtTheThresholdAndFollowsSettingsChanges) {
    using Alarm = ThresholdAlarm<TypeParam>;
    const cdsapi::ChannelId statusId =
        this->setChannel(this->alarmDevice(), Alarm::kStatus, qz::CValue(true));
    this->setMeasure(Alarm::clearMeasure());
    this->setSettings(Alarm::settings(true, Alarm::kSetting));

    TypeParam cds;
    cds.initialize();
    EXPECT_TRUE(cds.isEnabled());
    EXPECT_EQ(cds.getThreshold(), Alarm::kThreshold);
    EXPECT_EQ(cds.getStatusChannelId(), statusId);
    EXPECT_EQ(this->status(), qz::CValue(false));
    EXPECT_TRUE(this->statusAlarmEnabled());

    // A settings change reloads: the measure now at the threshold raises the alarm.
    this->setMeasure(Alarm::activeMeasure());
    auto changed = Alarm::settings(true, Alarm::kSetting);
    changed.mutable_battery_lcm()->mutable_lifetime_months()->set_value(1);
    this->setSettings(changed);
    EXPECT_TRUE(testsupport::waitFor([&] { return this->status() == qz::CValue(true); }));

    // Disabled while the measure is past the threshold: written false, alarm handling off.
    this->setSettings(Alarm::settings(false, Alarm::kSetting));
    EXPECT_TRUE(testsupport::waitFor([&] { return this->status() == qz::CValue(false); }));
    EXPECT_FALSE(this->statusAlarmEnabled());
    EXPECT_FALSE(cds.isEnabled());
}

TYPED_TEST(ThresholdConfigTest, MissingMeasureChannelIsLeftUnresolvedAndStatusFalse) {
    using Alarm = ThresholdAlarm<TypeParam>;
    this->removeChannel(this->alarmDevice(), Alarm::kMeasure);
    this->setSettings(Alarm::settings(true, Alarm::kSetting));

    TypeParam cds;
    cds.initialize();

    EXPECT_EQ(cds.getMeasureChannelId(), cdsapi::kInvalidId);
    EXPECT_EQ(this->channelId(this->alarmDevice(), Alarm::kMeasure), cdsapi::kInvalidId);
    EXPECT_NE(cds.getStatusChannelId(), cdsapi::kInvalidId);
    EXPECT_EQ(this->status(), qz::CValue(false));
    EXPECT_TRUE(this->statusAlarmEnabled());
}

// A record that does not parse at start-up is reported, and the alarm is not deaf for ever: the
// next valid settings are loaded and the status left set by an earlier run is written anew.
TYPED_TEST(ThresholdConfigTest, FailedFirstReadIsReportedAndTheNextValidSettingsAreLoaded) {
    using Alarm = ThresholdAlarm<TypeParam>;
    this->setChannel(this->alarmDevice(), Alarm::kStatus, qz::CValue(true));
    this->setMeasure(Alarm::clearMeasure());
    this->corruptSettings();

    TypeParam cds;
    {
        testsupport::FdCapture err(2);
        cds.initialize();
        const std::string text = err.text();
        EXPECT_EQ(text.rfind(Alarm::kSettingsReadFailure, 0), 0U) << text;
        const std::string second = std::string(Alarm::kInitializeFailure) + "load oob data fail.\n";
        ASSERT_GE(text.size(), second.size());
        EXPECT_EQ(text.substr(text.size() - second.size()), second) << text;
        EXPECT_EQ(text.find('\n'), text.find(Alarm::kInitializeFailure) - 1) << text;
    }
    EXPECT_FALSE(cds.isEnabled());
    EXPECT_EQ(cds.getThreshold(), Alarm::kInitial);
    EXPECT_EQ(cds.getStatusChannelId(), cdsapi::kInvalidId);
    EXPECT_EQ(cds.getMeasureChannelId(), cdsapi::kInvalidId);

    this->setSettings(Alarm::settings(true, Alarm::kSetting));
    EXPECT_TRUE(testsupport::waitFor([&] { return this->status() == qz::CValue(false); }));
    EXPECT_TRUE(cds.isEnabled());
    EXPECT_EQ(cds.getThreshold(), Alarm::kThreshold);
    EXPECT_NE(cds.getStatusChannelId(), cdsapi::kInvalidId);
    EXPECT_TRUE(this->statusAlarmEnabled());
}

TYPED_TEST(ThresholdConfigTest, FailedDeviceLookupOnReloadKeepsChannelsAndStatus) {
    using Alarm = ThresholdAlarm<TypeParam>;
    this->setMeasure(Alarm::activeMeasure());
    this->setSettings(Alarm::settings(true, Alarm::kSetting));
    TypeParam cds;
    cds.initialize();
    const std::uint64_t statusId = cds.getStatusChannelId();
    const std::uint64_t measureId = cds.getMeasureChannelId();
    ASSERT_EQ(this->status(), qz::CValue(true));

    testsupport::FdCapture err(2);
    this->renameDevice(this->alarmDevice(), "Renamed");
    this->setSettings(Alarm::settings(false, Alarm::kSetting + 1));
    const std::string callbackLine = std::string(Alarm::kChangeFailure) + "device not found.\n";
    ASSERT_TRUE(
        testsupport::waitFor([&] { return err.text().find(callbackLine) != std::string::npos; }));

    EXPECT_EQ(err.text().rfind(Alarm::kDeviceNotFound, 0), 0U) << err.text();
    EXPECT_FALSE(cds.isEnabled());
    EXPECT_NE(cds.getThreshold(), Alarm::kThreshold);
    EXPECT_EQ(cds.getStatusChannelId(), statusId);
    EXPECT_EQ(cds.getMeasureChannelId(), measureId);
    EXPECT_EQ(this->status(), qz::CValue(true));
    EXPECT_TRUE(this->statusAlarmEnabled());
}

TYPED_TEST(ThresholdConfigTest, FailedChannelSetUpIsReportedAndTheObjectStaysSubscribed) {
    using Alarm = ThresholdAlarm<TypeParam>;
    this->refuseChannel(Alarm::kStatus);
    this->setSettings(Alarm::settings(true, Alarm::kSetting));
    testsupport::FdCapture err(2);

    TypeParam cds;
    cds.initialize();
    EXPECT_EQ(err.text().rfind(Alarm::kChannelFailure, 0), 0U) << err.text();
    EXPECT_EQ(cds.getStatusChannelId(), cdsapi::kInvalidId);
    EXPECT_TRUE(cds.isEnabled());

    // The load returned normally, so a change reloads (and fails at the same place again).
    this->setSettings(Alarm::settings(false, Alarm::kSetting));
    EXPECT_TRUE(testsupport::waitFor([&] {
        const std::string text = err.text();
        return text.find(Alarm::kChannelFailure, 1) != std::string::npos;
    }));
    EXPECT_FALSE(cds.isEnabled());
}

// A reload decides from the alarm's current state: an edit of the settings (even of another
// alarm) does not clear an overheat or overload alarm that is held inside its hysteresis band.
class HysteresisReloadTest : public AlarmStoreFixture {
protected:
    enum class Change { Unchanged, Raised, Lowered, Disabled };
    enum class Measure { Below, Inside, Above }; // the band below the threshold, 1.0 wide

    struct Case {
        Change change;
        Measure measure;
        bool wasActive;
        bool expected;
    };

    // `base` is the threshold in the measure's unit, `scale` the settings units per unit.
    template <typename Cds>
    void checkReloads(float base, std::int32_t scale) {
        using Alarm = ThresholdAlarm<Cds>;
        const auto setting = [&](float threshold) {
            return static_cast<std::int32_t>(threshold) * scale;
        };
        const std::vector<Case> cases{
            {Change::Unchanged, Measure::Below, true, false},
            {Change::Unchanged, Measure::Inside, true, true},
            {Change::Unchanged, Measure::Above, true, true},
            {Change::Unchanged, Measure::Inside, false, false},
            {Change::Raised, Measure::Below, true, false},
            {Change::Raised, Measure::Inside, true, false},
            {Change::Raised, Measure::Above, true, true},
            {Change::Lowered, Measure::Below, true, true},
            {Change::Lowered, Measure::Inside, true, true},
            {Change::Lowered, Measure::Above, true, true},
            {Change::Disabled, Measure::Below, true, false},
            {Change::Disabled, Measure::Inside, true, false},
            {Change::Disabled, Measure::Above, true, false},
        };
        const cdsapi::DeviceId device = this->device(Alarm::kDevice);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << Alarm::kName << " case " << i);
            const float measure = c.measure == Measure::Below    ? base - 1.1F
                                  : c.measure == Measure::Inside ? base - 0.5F
                                                                 : base + 0.2F;
            setSettings(Alarm::settings(true, setting(base)));
            setChannel(device, Alarm::kMeasure, qz::CValue(measure));
            Cds cds;
            cds.initialize();
            // The state before the edit, as an integer: the reload's own write is a boolean.
            setChannel(device, Alarm::kStatus, qz::CValue(std::int32_t{c.wasActive ? 1 : 0}));

            qz::proto::PowerMiscSettings edited = Alarm::settings(true, setting(base));
            switch (c.change) {
            case Change::Unchanged: // another alarm's setting
                edited.mutable_battery_lcm()->mutable_lifetime_months()->set_value(1);
                break;
            case Change::Raised:
                edited = Alarm::settings(true, setting(base + 1.0F));
                break;
            case Change::Lowered:
                edited = Alarm::settings(true, setting(base - 1.0F));
                break;
            case Change::Disabled:
                edited = Alarm::settings(false, setting(base));
                break;
            }
            setSettings(edited);
            ASSERT_TRUE(testsupport::waitFor(
                [&] { return value(device, Alarm::kStatus).kind() == qz::CValue::Boolean; }));
            EXPECT_EQ(value(device, Alarm::kStatus), qz::CValue(c.expected));
        }
    }
};

TEST_F(HysteresisReloadTest, OverheatHeldInsideItsBandSurvivesAnEdit) {
    checkReloads<DeviceOverheatByCardCds>(45.0F, 100);
}

TEST_F(HysteresisReloadTest, OverloadHeldInsideItsBandSurvivesAnEdit) {
    checkReloads<DeviceOverloadByCardCds>(90.0F, 1);
}

} // namespace
} // namespace alarmtest
