#include "AlarmStoreFixture.h"
#include "ThresholdAlarms.h"
#include "testsupport/FdCapture.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <string>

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
    this->setMeasure(Alarm::inactiveMeasure());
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
    this->setSettings(Alarm::settings(true, Alarm::kSetting));

    TypeParam cds;
    cds.initialize();

    EXPECT_EQ(cds.getMeasureChannelId(), cdsapi::kInvalidId);
    EXPECT_EQ(this->channelId(this->alarmDevice(), Alarm::kMeasure), cdsapi::kInvalidId);
    EXPECT_NE(cds.getStatusChannelId(), cdsapi::kInvalidId);
    EXPECT_EQ(this->status(), qz::CValue(false));
    EXPECT_TRUE(this->statusAlarmEnabled());
}

TYPED_TEST(ThresholdConfigTest, FailedFirstReadKeepsConstructorValuesAndDoesNotSubscribe) {
    using Alarm = ThresholdAlarm<TypeParam>;
    this->setMeasure(Alarm::activeMeasure());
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

    // A subscribed object of the same kind sees the next change; the failed one stays as it was.
    this->setSettings(Alarm::settings(false, Alarm::kSetting));
    TypeParam subscribed;
    subscribed.initialize();
    this->setSettings(Alarm::settings(true, Alarm::kSetting));
    EXPECT_TRUE(testsupport::waitFor([&] { return subscribed.isEnabled(); }));
    EXPECT_FALSE(cds.isEnabled());
    EXPECT_EQ(cds.getThreshold(), Alarm::kInitial);
    EXPECT_EQ(cds.getStatusChannelId(), cdsapi::kInvalidId);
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

} // namespace
} // namespace alarmtest
