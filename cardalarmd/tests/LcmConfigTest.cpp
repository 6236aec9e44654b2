#include "cardalarmd/alarm/AlarmDecision.h"
#include "cardalarmd/config/BatteryLcmConfigCds.h"
#include "cardalarmd/tests/AlarmStoreFixture.h"
#include "testsupport/FdCapture.h"
#include "testsupport/TimeZone.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

namespace alarmtest {
namespace {

using orx::kivpowermisc::BatteryLcmConfigCds;
using orx::kivpowermisc::kNoReplacementDate;

constexpr const char* kStatus = "PowerDistribution.Status.LcmExpiredByCard";
constexpr const char* kDate = "PowerDistribution.Status.LcmReplacementDate";

std::int32_t now32() {
    return static_cast<std::int32_t>(std::time(nullptr));
}

class LcmConfigTest : public AlarmStoreFixture {
protected:
    qz::CValue status() { return value(powerBank(), kStatus); }
    qz::CValue date() { return value(powerBank(), kDate); }
    bool statusAlarmEnabled() {
        const auto info = channel(powerBank(), kStatus);
        return info && info->alarmEnabled;
    }

    testsupport::ScopedTimeZone mZone{"UTC0"};
};

TEST_F(LcmConfigTest, SettingsWithoutTheLcmSubMessageGiveTheEpoch) {
    qz::proto::PowerMiscSettings misc;
    misc.mutable_device_overheated()->mutable_enable()->set_value(true);
    setSettings(misc);

    BatteryLcmConfigCds cds;
    cds.initialize();

    EXPECT_FALSE(cds.isEnabled());
    EXPECT_EQ(cds.getInstallationDate(), 0);
    EXPECT_EQ(cds.getLifetimeMonths(), 0);
    EXPECT_EQ(cds.getReplacementDate(), 0);
    EXPECT_EQ(status(), qz::CValue(false));
    EXPECT_FALSE(statusAlarmEnabled());
    EXPECT_EQ(date(), qz::CValue(std::int32_t{0}));
    EXPECT_EQ(date().kind(), qz::CValue::Int32);
    EXPECT_EQ(cds.getStatusChannelId(), channelId(powerBank(), kStatus));
    EXPECT_EQ(cds.getReplacementDateChannelId(), channelId(powerBank(), kDate));
}

TEST_F(LcmConfigTest, ExpiredFromTheSecondOfTheReplacementDate) {
    struct Case {
        std::int32_t offset; // replacement date minus now
        bool expired;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{-86400, true}}) {
        SCOPED_TRACE(c.offset);
        // The load reads the clock itself: repeat until it ran within one second of ours.
        bool sameSecond = false;
        for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
            const std::int32_t now = now32();
            setSettings(lcmSettings(true, now + c.offset, 0));
            BatteryLcmConfigCds cds;
            cds.initialize();
            sameSecond = now32() == now;
            if (sameSecond) {
                EXPECT_EQ(cds.getReplacementDate(), now + c.offset);
                EXPECT_EQ(status(), qz::CValue(c.expired));
                EXPECT_TRUE(statusAlarmEnabled());
            }
        }
        EXPECT_TRUE(sameSecond);
    }
}

TEST_F(LcmConfigTest, DisabledWithAPastDateWritesFalseAndPublishesTheDate) {
    const std::int32_t installation = now32() - 400 * 86400;
    setSettings(lcmSettings(false, installation, 12));

    BatteryLcmConfigCds cds;
    cds.initialize();

    EXPECT_EQ(status(), qz::CValue(false));
    EXPECT_FALSE(statusAlarmEnabled());
    EXPECT_EQ(date(), qz::CValue(cds.getReplacementDate()));
    EXPECT_LT(cds.getReplacementDate(), now32());
}

TEST_F(LcmConfigTest, FailingStatusBlockStillWritesTheDate) {
    refuseChannel(kStatus);
    setSettings(lcmSettings(true, 1000000, 0));
    testsupport::FdCapture err(2);

    BatteryLcmConfigCds cds;
    cds.initialize();

    const std::string text = err.text();
    EXPECT_EQ(text.rfind("config lcm channel fail: ", 0), 0U) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_EQ(cds.getStatusChannelId(), cdsapi::kInvalidId);
    EXPECT_EQ(date(), qz::CValue(std::int32_t{1000000}));
}

TEST_F(LcmConfigTest, UnknownReplacementDateIsReportedAndNeverExpires) {
    struct Case {
        const char* name;
        std::int32_t installation;
        std::int32_t lifetimeMonths;
        std::string line;
    };
    const Case cases[] = {
        {"negative lifetime", 1000000, -3,
         "lcm lifetime months negative, no replacement date: -3\n"},
        {"past 2038", 2000000000, 120,
         "lcm replacement date out of range, no replacement date: installation date "
         "2000000000, lifetime months 120\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSettings(lcmSettings(true, c.installation, c.lifetimeMonths));
        testsupport::FdCapture err(2);

        BatteryLcmConfigCds cds;
        cds.initialize();

        EXPECT_EQ(err.text(), c.line);
        EXPECT_EQ(cds.getReplacementDate(), kNoReplacementDate);
        EXPECT_EQ(status(), qz::CValue(false));
        EXPECT_EQ(date(), qz::CValue(kNoReplacementDate));
    }
}

TEST_F(LcmConfigTest, FailedFirstReadIsReportedTwiceAndKeepsNoDate) {
    corruptSettings();
    testsupport::FdCapture err(2);

    BatteryLcmConfigCds cds;
    cds.initialize();

    const std::string text = err.text();
    const std::string second = "initialize LCM configuration error: load oob data fail.\n";
    EXPECT_EQ(text.rfind("load oob data fail: ", 0), 0U) << text;
    ASSERT_GE(text.size(), second.size());
    EXPECT_EQ(text.substr(text.size() - second.size()), second) << text;
    EXPECT_EQ(text.find('\n'), text.find(second) - 1) << text;
    EXPECT_EQ(cds.getReplacementDate(), kNoReplacementDate);
    EXPECT_EQ(cds.getStatusChannelId(), cdsapi::kInvalidId);
    EXPECT_EQ(cds.getReplacementDateChannelId(), cdsapi::kInvalidId);

    // Not deaf for ever: the next valid settings are loaded.
    setSettings(lcmSettings(true, 1000000, 0));
    EXPECT_TRUE(testsupport::waitFor([&] { return status() == qz::CValue(true); }));
    EXPECT_NE(cds.getReplacementDate(), kNoReplacementDate);
}

TEST_F(LcmConfigTest, FailedDeviceLookupOnReloadKeepsTheDateAndChannels) {
    setSettings(lcmSettings(true, 1000000, 0));
    BatteryLcmConfigCds cds;
    cds.initialize();
    ASSERT_EQ(status(), qz::CValue(true));
    const std::uint64_t statusId = cds.getStatusChannelId();

    testsupport::FdCapture err(2);
    renameDevice(powerBank(), "Renamed");
    setSettings(lcmSettings(false, 2000000, 6));
    ASSERT_TRUE(testsupport::waitFor([&] {
        return err.text().find("lcm config change callback error: device not found.\n") !=
               std::string::npos;
    }));

    EXPECT_EQ(err.text().rfind("device not found: ", 0), 0U) << err.text();
    EXPECT_FALSE(cds.isEnabled());
    EXPECT_EQ(cds.getInstallationDate(), 2000000);
    EXPECT_EQ(cds.getLifetimeMonths(), 6);
    EXPECT_EQ(cds.getReplacementDate(), 1000000);
    EXPECT_EQ(cds.getStatusChannelId(), statusId);
    EXPECT_EQ(status(), qz::CValue(true));
    EXPECT_EQ(date(), qz::CValue(std::int32_t{1000000}));
}

} // namespace
} // namespace alarmtest
