// Which alarm-log events become traps, and what each trap carries.
#include "AlarmTraps.h"

#include <gtest/gtest.h>

#include <set>

namespace cardsnmpd {
namespace {

TEST(AlarmTrapsTest, RaisesAndClearsOfTheCardsAlarmsAreTheirRowsTraps) {
    using Kind = cdsapi::AlarmEvent::Kind;
    const std::string overheat = "PowerDistribution.Status.DeviceOverheatByCard";
    const struct Case {
        Kind kind;
        std::string channel;
        std::string device;
        const char* alarm; // nullptr: no trap
        std::uint32_t row;
        std::uint32_t wellKnown;
    } cases[] = {
        {Kind::Raised, overheat, "20/Environment", "overheat", 4, 5},
        {Kind::Cleared, overheat, "20/Environment", "overheat", 4, 5},
        {Kind::Raised, "PowerDistribution.Status.BatteryBackupTimeLowByCard",
         "20/BackupSystem/BackupSystem.PowerBank", "backup-time", 1, 3},
        {Kind::Raised, "PowerDistribution.Status.BatteryRemainCapacityLowByCard",
         "20/BackupSystem/BackupSystem.PowerBank", "capacity", 2, 3},
        {Kind::Cleared, "PowerDistribution.Status.LcmExpiredByCard",
         "20/BackupSystem/BackupSystem.PowerBank", "replacement", 3, 1},
        {Kind::Raised, "PowerDistribution.Status.DeviceOverloadByCard", "20/Outputs/Outputs.1",
         "overload", 5, 8},
        {Kind::Changed, overheat, "20/Environment", nullptr, 0, 0},
        {Kind::Enabled, overheat, "20/Environment", nullptr, 0, 0},
        {Kind::Disabled, overheat, "20/Environment", nullptr, 0, 0},
        {Kind::Raised, "PowerDistribution.Measure.Temperature", "20/Environment", nullptr, 0, 0},
        {Kind::Raised, overheat, "2/Environment", nullptr, 0, 0},
        {Kind::Raised, overheat, "200/Environment", nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device + ":" + c.channel + " " + cdsapi::alarmEventName(c.kind));
        cdsapi::AlarmEvent event;
        event.seq = 17;
        event.kind = c.kind;
        event.channel = c.channel;
        const auto trap = trapOf(event, c.device);
        ASSERT_EQ(trap.has_value(), c.alarm != nullptr);
        if (!trap) {
            continue;
        }
        EXPECT_STREQ(trap->alarm, c.alarm);
        EXPECT_EQ(trap->seq, 17);
        EXPECT_EQ(trap->trapOid, upsOid({2, c.kind == Kind::Raised ? 3u : 4u}));
        EXPECT_EQ(trap->idOid, upsOid({1, 6, 2, 1, 1, c.row}));
        EXPECT_EQ(trap->alarmId, c.row);
        EXPECT_EQ(trap->descrOid, upsOid({1, 6, 2, 1, 2, c.row}));
        EXPECT_EQ(trap->wellKnown, upsOid({1, 6, 3, c.wellKnown}));
    }
}

TEST(AlarmTrapsTest, EveryAlarmHasItsOwnRow) {
    std::set<std::uint32_t> ids;
    for (const auto& alarm : cardmodel::alarms()) {
        const AlarmRow* row = alarmRowOf(alarm);
        ASSERT_NE(row, nullptr) << alarm.name;
        ids.insert(row->alarmId);
    }
    EXPECT_EQ(ids.size(), cardmodel::alarms().size());
}

} // namespace
} // namespace cardsnmpd
