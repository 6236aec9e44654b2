// The alarm event log that the store keeps by itself: which writes make events, whoever writes
// them; its bound; stores of older versions; and a writer killed at any instant.
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "Schema.h"

#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Kind = cdsapi::AlarmEvent::Kind;

struct Expected {
    std::string channel;
    Kind kind;
    qz::CValue value;
};

class AlarmEventsTest : public ::testing::Test {
protected:
    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin;
    cdsapi::DeviceId mDevice = mAdmin.ensureDevice(cdsapi::kNoParent, "Card", 20);
    cdsapi::CdsAccessor mAccessor{"AlarmEventsTest", true};
    cdsapi::InBandAccessor& mInBand = mAccessor.inBand();
    cdsapi::ChannelId mAlarm = mAdmin.ensureChannel(mDevice, "Alarm", qz::CValue(false));
    cdsapi::ChannelId mPlain = mAdmin.ensureChannel(mDevice, "Plain", qz::CValue(false));
    cdsapi::ChannelId mLoad = mAdmin.ensureChannel(mDevice, "Load", qz::CValue(1.5f));

    void sql(const std::string& text) { testsupport::rawSql(mStore.path(), text); }
};

TEST_F(AlarmEventsTest, EveryChangeOfAChannelWithHandlingOnIsOneEvent) {
    struct Step {
        const char* what;
        std::function<void()> write;
        std::vector<Expected> events;
    };
    const Step steps[] = {
        {"a new channel's first value false, as a daemon sets its status up",
         [&] {
             const cdsapi::ChannelId id = mInBand.emplaceChannel(mDevice, "New", true);
             mInBand.setChannelAlarmEnabled(id, true);
             mInBand.setChannelCValue(id, qz::CValue(false));
         },
         {{"New", Kind::Enabled, qz::CValue()}}},
        {"handling switched on",
         [&] { mInBand.setChannelAlarmEnabled(mAlarm, true); },
         {{"Alarm", Kind::Enabled, qz::CValue(false)}}},
        {"raised",
         [&] { mInBand.setChannelCValue(mAlarm, qz::CValue(true)); },
         {{"Alarm", Kind::Raised, qz::CValue(true)}}},
        {"the same value again", [&] { mInBand.setChannelCValue(mAlarm, qz::CValue(true)); }, {}},
        {"handling switched on again", [&] { mInBand.setChannelAlarmEnabled(mAlarm, true); }, {}},
        {"cleared",
         [&] { mInBand.setChannelCValue(mAlarm, qz::CValue(false)); },
         {{"Alarm", Kind::Cleared, qz::CValue(false)}}},
        {"a channel without handling",
         [&] { mInBand.setChannelCValue(mPlain, qz::CValue(true)); },
         {}},
        {"a measure with handling on",
         [&] {
             mInBand.setChannelAlarmEnabled(mLoad, true);
             mInBand.setChannelCValue(mLoad, qz::CValue(2.5f));
             mInBand.setChannelCValue(mLoad, qz::CValue(2.5f));
         },
         {{"Load", Kind::Enabled, qz::CValue(1.5f)}, {"Load", Kind::Changed, qz::CValue(2.5f)}}},
        {"a boolean written as another kind",
         [&] { mInBand.setChannelCValue(mAlarm, qz::CValue(std::int32_t{0})); },
         {{"Alarm", Kind::Changed, qz::CValue(std::int32_t{0})}}},
        {"an outside writer raises",
         [&] { sql("UPDATE channels SET kind = 1, value = 1 WHERE name = 'Alarm'"); },
         {{"Alarm", Kind::Raised, qz::CValue(true)}}},
        {"an outside writer switches off and clears at once",
         [&] { sql("UPDATE channels SET alarm_enabled = 0, value = 0 WHERE name = 'Alarm'"); },
         {{"Alarm", Kind::Disabled, qz::CValue(true)}}},
        {"raised while the handling is off",
         [&] { mInBand.setChannelCValue(mAlarm, qz::CValue(true)); },
         {}},
        {"an outside writer switches on and clears at once",
         [&] { sql("UPDATE channels SET alarm_enabled = 1, value = 0 WHERE name = 'Alarm'"); },
         {{"Alarm", Kind::Enabled, qz::CValue(true)}, {"Alarm", Kind::Cleared, qz::CValue(false)}}},
        {"handling switched off",
         [&] { mInBand.setChannelAlarmEnabled(mAlarm, false); },
         {{"Alarm", Kind::Disabled, qz::CValue(false)}}},
        // A channel without a value (kind empty, NULL) is neither raised nor cleared.
        {"a raised alarm loses its value",
         [&] {
             mInBand.setChannelAlarmEnabled(mAlarm, true);
             mInBand.setChannelCValue(mAlarm, qz::CValue(true));
             mInBand.setChannelCValue(mAlarm, qz::CValue());
         },
         {{"Alarm", Kind::Enabled, qz::CValue(false)},
          {"Alarm", Kind::Raised, qz::CValue(true)},
          {"Alarm", Kind::Changed, qz::CValue()}}},
        {"no value again", [&] { mInBand.setChannelCValue(mAlarm, qz::CValue()); }, {}},
        {"false where there was no value",
         [&] { mInBand.setChannelCValue(mAlarm, qz::CValue(false)); },
         {}},
        {"raised where there was no value",
         [&] {
             mInBand.setChannelCValue(mAlarm, qz::CValue());
             mInBand.setChannelCValue(mAlarm, qz::CValue(true));
         },
         {{"Alarm", Kind::Changed, qz::CValue()}, {"Alarm", Kind::Raised, qz::CValue(true)}}},
        // The kind decides, not the stored number: 1 as a number was not raised, 0 not cleared.
        {"true after the number 1",
         [&] {
             mInBand.setChannelCValue(mAlarm, qz::CValue(std::int32_t{1}));
             mInBand.setChannelCValue(mAlarm, qz::CValue(true));
         },
         {{"Alarm", Kind::Changed, qz::CValue(std::int32_t{1})},
          {"Alarm", Kind::Raised, qz::CValue(true)}}},
        {"false after the number 0",
         [&] {
             mInBand.setChannelCValue(mAlarm, qz::CValue(std::int32_t{0}));
             mInBand.setChannelCValue(mAlarm, qz::CValue(false));
         },
         {{"Alarm", Kind::Changed, qz::CValue(std::int32_t{0})}}},
        {"a measure loses its value and gets one back",
         [&] {
             mInBand.setChannelCValue(mLoad, qz::CValue());
             mInBand.setChannelCValue(mLoad, qz::CValue());
             mInBand.setChannelCValue(mLoad, qz::CValue(2.5f));
         },
         {{"Load", Kind::Changed, qz::CValue()}, {"Load", Kind::Changed, qz::CValue(2.5f)}}},
    };
    // The store's clock is the precise one; time() may lag it by a clock tick at a second's turn.
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    std::int64_t seq = 0;
    EXPECT_EQ(mAdmin.newestAlarmEventSeq(), 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::int64_t before = now();
        step.write();
        const auto events = mAdmin.alarmEvents(seq);
        ASSERT_EQ(events.size(), step.events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].seq, ++seq);
            EXPECT_EQ(events[i].deviceId, mDevice);
            EXPECT_EQ(events[i].channel, step.events[i].channel);
            EXPECT_EQ(cdsapi::alarmEventName(events[i].kind),
                      std::string(cdsapi::alarmEventName(step.events[i].kind)));
            EXPECT_EQ(events[i].value, step.events[i].value);
            EXPECT_GE(events[i].time, before);
            EXPECT_LE(events[i].time, now());
            EXPECT_FALSE(events[i].measure || events[i].threshold); // not recorded yet
        }
        EXPECT_EQ(mAdmin.newestAlarmEventSeq(), seq);
    }
    EXPECT_EQ(mAdmin.alarmEvents(0, 2).size(), 2U);
    EXPECT_EQ(mAdmin.alarmEvents(seq - 1).size(), 1U);
}

// A boolean channel whose value another writer removed (kind kept, value NULL) was not raised:
// false after it is no event, true is a raise. Read with SQL: the library reads no boolean
// without a value.
TEST_F(AlarmEventsTest, ABooleanWithoutAValueWasNotRaised) {
    struct Case {
        const char* what;
        qz::CValue written;
        std::int64_t raised; // events after the write, all of them raises
    };
    const Case cases[] = {
        {"false", qz::CValue(false), 0},
        {"true", qz::CValue(true), 1},
    };
    mInBand.setChannelAlarmEnabled(mAlarm, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mInBand.setChannelCValue(mAlarm, qz::CValue(false));
        sql("UPDATE channels SET value = NULL WHERE name = 'Alarm'");
        const std::string after = std::to_string(mAdmin.newestAlarmEventSeq());
        mInBand.setChannelCValue(mAlarm, c.written);
        EXPECT_EQ(testsupport::rawSqlCount(
                      mStore.path(), "SELECT COUNT(*) FROM alarm_events WHERE seq > " + after),
                  c.raised);
        EXPECT_EQ(testsupport::rawSqlCount(mStore.path(),
                                           "SELECT COUNT(*) FROM alarm_events WHERE seq > " +
                                               after + " AND event = 'raised' AND value = 1"),
                  c.raised);
    }
}

// At least the newest kAlarmEventsKept events stay, and fewer than 100 more; the numbers go on
// from the newest.
// Another writer's damaged value (text in a status channel) is logged as the trigger sees it; the
// log still reads, that event's value empty rather than a number it is not, and the events after it
// as they are. A measure or threshold column that holds no number is no measure.
TEST_F(AlarmEventsTest, ADamagedValueInTheLogLeavesTheLogReadable) {
    mInBand.setChannelAlarmEnabled(mAlarm, true);
    sql("UPDATE channels SET value = 'abc' WHERE id = " + std::to_string(mAlarm));
    mInBand.setChannelCValue(mAlarm, qz::CValue(false));
    sql("UPDATE alarm_events SET measure = 'x', threshold = x'01' WHERE seq = (SELECT MAX(seq) "
        "FROM alarm_events)");
    const auto events = mAdmin.alarmEvents();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[1].kind, Kind::Raised);
    EXPECT_TRUE(events[1].value.empty());
    EXPECT_EQ(events[2].kind, Kind::Cleared);
    EXPECT_EQ(events[2].value, qz::CValue(false));
    EXPECT_FALSE(events[2].measure);
    EXPECT_FALSE(events[2].threshold);
}

TEST_F(AlarmEventsTest, TheLogKeepsTheNewestEventsAndNumbersOnFromTheNewest) {
    const std::int64_t written = cdsapi::kAlarmEventsKept + 150;
    sql("INSERT INTO alarm_events (time, device, channel, event, kind, value)"
        " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(written) + ") SELECT 0, 20, 'Alarm', 'raised', 1, 1 FROM n");
    mInBand.setChannelAlarmEnabled(mAlarm, true);
    const auto events = mAdmin.alarmEvents();
    const auto kept = static_cast<std::int64_t>(events.size());
    EXPECT_GE(kept, cdsapi::kAlarmEventsKept);
    EXPECT_LT(kept, cdsapi::kAlarmEventsKept + 100);
    EXPECT_EQ(events.back().seq, written + 1);
    EXPECT_EQ(events.front().seq, written + 2 - kept);
    EXPECT_EQ(events.back().kind, Kind::Enabled);
    EXPECT_EQ(mAdmin.newestAlarmEventSeq(), written + 1);
}

// A store of version 3 gets the log when this library first opens it, and keeps its contents.
TEST_F(AlarmEventsTest, AVersionThreeStoreIsUpgradedToLogAlarms) {
    const std::string old = mStore.file("old.db");
    sql("VACUUM INTO '" + old + "'");
    for (const char* step :
         {"DROP TRIGGER alarm_channel_updated", "DROP TRIGGER alarm_events_bounded",
          "DROP TABLE alarm_events", "DROP TABLE test_starts", "PRAGMA user_version = 3"}) {
        testsupport::rawSql(old, step);
    }
    chmod(old.c_str(), 0600);
    cdsapi::StoreAdmin admin(old);
    EXPECT_EQ(admin.alarmEvents().size(), 0U);
    EXPECT_EQ(testsupport::rawSqlCount(old, "PRAGMA user_version"), cdsapi::kSchemaVersion);
    cdsapi::CdsAccessor accessor("upgraded", true, old);
    accessor.inBand().setChannelAlarmEnabled(mAlarm, true);
    accessor.inBand().setChannelCValue(mAlarm, qz::CValue(true));
    const auto events = admin.alarmEvents();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[1].kind, Kind::Raised);
    EXPECT_EQ(admin.channel(mLoad)->value, qz::CValue(1.5f));
}

// A writer killed at any instant leaves the log in step with the channel: the flips alternate
// (none lost, none twice), their numbers have no gaps, and the last one is the channel's value.
TEST_F(AlarmEventsTest, AWriterKilledAtAnyInstantLeavesTheLogInStepWithTheChannel) {
    std::mt19937 random(std::random_device{}());
    std::int64_t seen = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::int64_t target = seen + 1 + std::uniform_int_distribution<int>(0, 40)(random);
        testsupport::Process writer(CDSAPI_TEST_WRITER, {"flip", "20", "Flip", "0"});
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                return testsupport::rawSqlCount(mStore.path(),
                                                "SELECT MAX(seq) FROM alarm_events") >= target;
            },
            std::chrono::seconds(30)))
            << writer.err();
        writer.signal(SIGKILL);
        ASSERT_TRUE(writer.wait(std::chrono::seconds(10)));

        const auto events = mAdmin.alarmEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().kind, Kind::Enabled);
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].seq, static_cast<std::int64_t>(i) + 1);
            if (i > 0) {
                EXPECT_EQ(events[i].kind, i % 2 == 1 ? Kind::Raised : Kind::Cleared)
                    << "event " << events[i].seq;
            }
        }
        const auto channel = mAdmin.channels(mDevice);
        const auto flip = std::find_if(channel.begin(), channel.end(),
                                       [](const auto& info) { return info.name == "Flip"; });
        ASSERT_NE(flip, channel.end());
        if (events.size() > 1) {
            EXPECT_EQ(flip->value, events.back().value);
        }
        seen = events.back().seq;
    }
}

} // namespace
