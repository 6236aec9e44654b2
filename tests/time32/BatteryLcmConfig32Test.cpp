// The LCM settings object publishes a replacement date past January 2038 as not known and keeps
// the alarm clear, on the card's 32-bit time as on a 64-bit host.
#include "CaseName.h"
#include "PowerBankStore.h"
#include "TimePoints.h"
#include "testsupport/TimeZone.h"

#include "cardalarmd/alarm/AlarmDecision.h"
#include "cardalarmd/config/BatteryLcmConfigCds.h"

#include <gtest/gtest.h>

#include <ostream>

namespace time32 {
namespace {

using orx::kivpowermisc::BatteryLcmConfigCds;
using orx::kivpowermisc::kNoReplacementDate;

constexpr const char* kStatusChannel = "PowerDistribution.Status.LcmExpiredByCard";
constexpr const char* kDateChannel = "PowerDistribution.Status.LcmReplacementDate";

struct LcmCase {
    const char* name;
    std::int32_t installation;
    std::int32_t lifetimeMonths;
    std::int32_t replacementDate;
    bool expired;
};

// Test listings show the case by its name.
void PrintTo(const LcmCase& c, std::ostream* out) {
    *out << c.name;
}

class Time32LcmConfig : public ::testing::TestWithParam<LcmCase> {
protected:
    void storeSettings(std::int32_t installation, std::int32_t lifetimeMonths) {
        qz::proto::toolkitStruct settings;
        auto* lcm = settings.mutable_power_misc()->mutable_battery_lcm();
        lcm->mutable_enable()->set_value(true);
        lcm->mutable_installation_date()->set_value(installation);
        lcm->mutable_lifetime_months()->set_value(lifetimeMonths);
        mStore.admin().setSettingsBytes("KIV_POWER_MISC", settings.SerializeAsString());
    }

    testsupport::ScopedTimeZone mUtc{"UTC0"};
    PowerBankStore mStore;
};

TEST_P(Time32LcmConfig, PublishesTheDateAndTheExpiry) {
    const LcmCase& c = GetParam();
    storeSettings(c.installation, c.lifetimeMonths);
    BatteryLcmConfigCds config;
    config.initialize();

    EXPECT_EQ(config.getReplacementDate(), c.replacementDate);
    const auto date = mStore.channelValue(kDateChannel);
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->kind(), qz::CValue::Int32);
    EXPECT_EQ(date->as_int32(), c.replacementDate);
    const auto status = mStore.channelValue(kStatusChannel);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->as_bool(), c.expired);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Time32LcmConfig,
    ::testing::Values(
        // Wrapped, 2038-06-01 would be a date in 1902: long past, so expired.
        LcmCase{"PastJanuary2038", kJune2037, 12, kNoReplacementDate, false},
        LcmCase{"AtTheLastSecond", kMonthBeforeLast, 1, kNoReplacementDate, false},
        LcmCase{"LargestLifetime", kNewYear2000, INT32_MAX, kNoReplacementDate, false},
        LcmCase{"JustInsideTheRange", kMonthBeforeLast - 1, 1, kLastSecond - 1, false},
        LcmCase{"Reached", kNewYear2000, 12, kNewYear2001, true}),
    CaseName());

} // namespace
} // namespace time32
