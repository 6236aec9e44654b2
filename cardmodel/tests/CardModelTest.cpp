// The card model says what cardalarmd does: its names checked at compile time against the
// daemon's own constants, and the lookups that the programs use.
#include "cardmodel/Alarms.h"

#include "cardalarmd/config/BatteryLcmConfigCds.h"
#include "cardalarmd/config/SettingsSupport.h"
#include "cardalarmd/config/ThresholdAlarmTraits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace alarmd = orx::kivpowermisc;

// The model's device path ("Outputs/Outputs.1") is the daemon's list of names.
template <std::size_t N>
constexpr bool samePath(std::string_view path, const std::array<const char*, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view name = names[i];
        if (path.substr(0, name.size()) != name) {
            return false;
        }
        path.remove_prefix(name.size());
        if (i + 1 < N) {
            if (path.empty() || path.front() != '/') {
                return false;
            }
            path.remove_prefix(1);
        }
    }
    return path.empty();
}

constexpr bool same(std::string_view a, std::string_view b) {
    return a == b;
}

static_assert(same(cardmodel::kPowerMiscKey, alarmd::kPowerMiscKey));
static_assert(cardmodel::kAlarmParentDeviceId == alarmd::kAlarmParentDeviceId);
static_assert(samePath(cardmodel::kPowerBankPath, alarmd::kPowerBankPath));
static_assert(same(cardmodel::kReplacementDateChannel, alarmd::kLcmReplacementDateChannel));

// One alarm of the model against the daemon's traits (the threshold alarms).
template <typename Traits>
void expectTraits(const char* name) {
    const cardmodel::Alarm* alarm = cardmodel::findAlarm(name);
    ASSERT_NE(alarm, nullptr) << name;
    EXPECT_TRUE(samePath(alarm->devicePath, Traits::kDevicePath)) << name;
    EXPECT_STREQ(alarm->statusChannel, Traits::kStatusChannel);
    EXPECT_STREQ(alarm->measureChannel, Traits::kMeasureChannel);
}

TEST(CardModel, AlarmsAreWhereCardalarmdKeepsThem) {
    expectTraits<alarmd::BackupTimeTraits>("backup-time");
    expectTraits<alarmd::BatteryCapTraits>("capacity");
    expectTraits<alarmd::DeviceOverheatTraits>("overheat");
    expectTraits<alarmd::DeviceOverloadTraits>("overload");
    const cardmodel::Alarm* replacement = cardmodel::findAlarm("replacement");
    ASSERT_NE(replacement, nullptr);
    EXPECT_TRUE(samePath(replacement->devicePath, alarmd::kPowerBankPath));
    EXPECT_STREQ(replacement->statusChannel, alarmd::kLcmStatusChannel);
    EXPECT_STREQ(replacement->measureChannel, alarmd::kLcmReplacementDateChannel);
    EXPECT_FALSE(replacement->hasThreshold());
}

// Where cardalarmd keeps one of its alarms.
struct KeptAlarm {
    std::string devicePath; // below the parent device, as the model writes it
    const char* statusChannel;
    const char* measureChannel;
};

template <std::size_t N>
std::string pathOf(const std::array<const char*, N>& names) {
    std::string path;
    for (const char* name : names) {
        path += (path.empty() ? "" : "/") + std::string(name);
    }
    return path;
}

// Every alarm cardalarmd keeps: its threshold alarms' list and the battery LCM alarm.
std::vector<KeptAlarm> keptAlarms() {
    std::vector<KeptAlarm> kept;
#define KEPT_THRESHOLD_ALARM(Traits)                                                               \
    kept.push_back({pathOf(alarmd::Traits::kDevicePath), alarmd::Traits::kStatusChannel,           \
                    alarmd::Traits::kMeasureChannel});
    CARDALARMD_THRESHOLD_ALARMS(KEPT_THRESHOLD_ALARM)
#undef KEPT_THRESHOLD_ALARM
    kept.push_back({pathOf(alarmd::kPowerBankPath), alarmd::kLcmStatusChannel,
                    alarmd::kLcmReplacementDateChannel});
    return kept;
}

// The model's alarms are cardalarmd's, one for one: an alarm added to either alone fails here.
TEST(CardModel, EveryAlarmIsOneThatCardalarmdKeeps) {
    std::set<const cardmodel::Alarm*> found;
    for (const KeptAlarm& kept : keptAlarms()) {
        SCOPED_TRACE(kept.statusChannel);
        const cardmodel::Alarm* alarm =
            cardmodel::alarmOfStatus(kept.devicePath, kept.statusChannel);
        ASSERT_NE(alarm, nullptr);
        EXPECT_STREQ(alarm->measureChannel, kept.measureChannel);
        EXPECT_TRUE(found.insert(alarm).second);
    }
    for (const auto& alarm : cardmodel::alarms()) {
        EXPECT_EQ(found.count(&alarm), 1U) << alarm.name << " is not one of cardalarmd's alarms";
    }
}

TEST(CardModel, FindsAlarmsByNameAndByStatusChannel) {
    EXPECT_EQ(cardmodel::findAlarm("overheated"), nullptr);
    EXPECT_EQ(cardmodel::alarmNames(), "backup-time, capacity, replacement, overheat, overload");
    for (const auto& alarm : cardmodel::alarms()) {
        EXPECT_EQ(cardmodel::alarmOfStatus(alarm.devicePath, alarm.statusChannel), &alarm);
        EXPECT_EQ(cardmodel::alarmOfStatus("Environment", alarm.measureChannel), nullptr);
    }
    // The battery's two status channels share its device: each names its own alarm.
    EXPECT_STREQ(cardmodel::alarmOfStatus(cardmodel::kPowerBankPath,
                                          "PowerDistribution.Status.LcmExpiredByCard")
                     ->name,
                 "replacement");
}

} // namespace
