// Which alarm-log events become traps, and what each trap carries.
#include "cardsnmpd/AlarmTraps.h"

#include "cdsapi/CdsAccessor.h"
#include "testsupport/ExampleDevice.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

// A burst past one read's batch (100 events): every raise and clear of an alarm trapped once, in
// the log's order, the events that are no trap passed over, and nothing again at the next read.
TEST(AlarmTrapsTest, ABurstPastOneBatchIsTrappedOnceEachInOrder) {
    cdsapi::WakeLoop loop;
    testsupport::TempStore store;
    testsupport::seedExampleDevice(store.path());
    cdsapi::StoreAdmin admin(store.path());
    const auto& overheat = *cardmodel::findAlarm("overheat");
    const cdsapi::DeviceId environment = testsupport::deviceAt(admin, 20, {"Environment"});
    const cdsapi::ChannelId status =
        admin.ensureChannel(environment, overheat.statusChannel, qz::CValue(false));
    const cdsapi::ChannelId temperature =
        testsupport::channelAt(admin, environment, overheat.measureChannel);
    cdsapi::CdsAccessor accessor("AlarmTrapsTest", true, store.path());
    accessor.inBand().setChannelAlarmEnabled(status, true);
    AlarmFollower follower(admin, loop);
    EXPECT_TRUE(follower.next().empty());
    const std::int64_t start = follower.position();

    // 150 flips in one commit, with a switch of another channel's handling (an event that is no
    // trap) at the 50th and 120th.
    std::string sql = "BEGIN;";
    for (int i = 1; i <= 150; ++i) {
        sql += " UPDATE channels SET value = " + std::to_string(i % 2) +
               " WHERE id = " + std::to_string(status) + ";";
        if (i == 50 || i == 120) {
            sql += " UPDATE channels SET alarm_enabled = " + std::string(i == 50 ? "1" : "0") +
                   " WHERE id = " + std::to_string(temperature) + ";";
        }
    }
    testsupport::rawSql(store.path(), sql + " COMMIT;");

    const std::vector<AlarmTrap> traps = follower.next();
    ASSERT_EQ(traps.size(), 150u);
    std::int64_t previous = start;
    for (std::size_t i = 0; i < traps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(traps[i].seq, previous);
        previous = traps[i].seq;
        EXPECT_EQ(traps[i].added, i % 2 == 0);
        EXPECT_STREQ(traps[i].alarm, "overheat");
    }
    EXPECT_EQ(traps.back().seq, start + 152);
    EXPECT_EQ(follower.position(), start + 152);
    EXPECT_TRUE(follower.next().empty());

    accessor.inBand().setChannelCValue(status, qz::CValue(true));
    const std::vector<AlarmTrap> more = follower.next();
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].seq, start + 153);
    EXPECT_TRUE(more[0].added);
}

} // namespace
} // namespace cardsnmpd
