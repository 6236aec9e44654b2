// The alarm-log cursor of the store's followers: where it starts, its batches, the event at its
// position, and that it watches before it reads.
#include "cdsapi/AlarmLogCursor.h"

#include "cdsapi/CdsAccessor.h"
#include "testsupport/ExampleDevice.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cdsapi {
namespace {

constexpr const char* kOverheat = "PowerDistribution.Status.DeviceOverheatByCard";

class AlarmLogCursorTest : public ::testing::Test {
protected:
    AlarmLogCursorTest() {
        testsupport::seedExampleDevice(mStore.path());
        const DeviceId environment = testsupport::deviceAt(mAdmin, 20, {"Environment"});
        mStatus = mAdmin.ensureChannel(environment, kOverheat, qz::CValue(false));
        mTemperature =
            testsupport::channelAt(mAdmin, environment, "PowerDistribution.Measure.Temperature");
    }

    // `count` flips of the overheat status in one commit, as a writer outside the library
    // would make them: `count` events. Returns the newest event's number.
    std::int64_t flips(int count) {
        std::string sql =
            "BEGIN; UPDATE channels SET alarm_enabled = 1 WHERE id = " + std::to_string(mStatus) +
            ";";
        for (int i = 0; i < count; ++i) {
            mFlag = !mFlag;
            sql += " UPDATE channels SET value = " + std::string(mFlag ? "1" : "0") +
                   " WHERE id = " + std::to_string(mStatus) + ";";
        }
        testsupport::rawSql(mStore.path(), sql + " COMMIT;");
        return mAdmin.newestAlarmEventSeq();
    }

    WakeLoop mLoop;
    testsupport::TempStore mStore;
    StoreAdmin mAdmin{mStore.path()};
    ChannelId mStatus = 0;
    ChannelId mTemperature = 0;
    bool mFlag = false;
};

TEST_F(AlarmLogCursorTest, StartsAfterTheNewestEventOrAfterTheOneItIsGiven) {
    {
        AlarmLogCursor empty(mAdmin, mLoop);
        EXPECT_EQ(empty.position(), 0);
        EXPECT_FALSE(empty.caughtUp()); // nothing read yet
        EXPECT_FALSE(empty.newest());
        EXPECT_TRUE(empty.next().empty());
        EXPECT_TRUE(empty.caughtUp());
    }
    const std::int64_t newest = flips(5);
    ASSERT_GT(newest, 4);
    AlarmLogCursor atEnd(mAdmin, mLoop);
    EXPECT_EQ(atEnd.position(), newest);
    ASSERT_TRUE(atEnd.newest());
    EXPECT_EQ(atEnd.newest()->seq, newest);
    EXPECT_TRUE(atEnd.next().empty());

    AlarmLogCursor from(mAdmin, mLoop, newest - 2);
    const auto events = from.next();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].seq, newest - 1);
    EXPECT_EQ(events[1].seq, newest);
    EXPECT_EQ(from.position(), newest);

    AlarmLogCursor fromStart(mAdmin, mLoop, 0);
    EXPECT_EQ(fromStart.next().size(), static_cast<std::size_t>(newest));
}

// A burst past one batch: read in batches of 100, each event once and in order, the cursor
// caught up only after the last one.
TEST_F(AlarmLogCursorTest, ABurstIsReadInBatchesEachEventOnceInOrder) {
    AlarmLogCursor cursor(mAdmin, mLoop);
    const std::int64_t start = cursor.position();
    const std::int64_t newest = flips(250);
    std::vector<std::size_t> sizes;
    std::int64_t previous = start;
    do {
        const auto events = cursor.next();
        sizes.push_back(events.size());
        for (const auto& event : events) {
            ASSERT_EQ(event.seq, previous + 1);
            previous = event.seq;
        }
    } while (!cursor.caughtUp());
    const std::int64_t count = newest - start;
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, static_cast<std::size_t>(count - 200)}));
    EXPECT_EQ(cursor.position(), newest);
    EXPECT_TRUE(cursor.next().empty());

    // From a number the log no longer holds: a batch all the same.
    testsupport::rawSql(mStore.path(),
                        "DELETE FROM alarm_events WHERE seq = " + std::to_string(start + 1) + ";");
    cursor.moveTo(start + 1);
    const AlarmLogBatch batch = cursor.read();
    EXPECT_FALSE(batch.atPosition);
    ASSERT_EQ(batch.events.size(), kAlarmLogBatch);
    EXPECT_EQ(batch.events.front().seq, start + 2);
    cursor.moveTo(newest);

    // Exactly a batch: caught up only once a read finds less.
    const std::int64_t more = flips(static_cast<int>(kAlarmLogBatch)) - cursor.position();
    ASSERT_EQ(more, static_cast<std::int64_t>(kAlarmLogBatch));
    EXPECT_EQ(cursor.next().size(), kAlarmLogBatch);
    EXPECT_FALSE(cursor.caughtUp());
    EXPECT_TRUE(cursor.next().empty());
    EXPECT_TRUE(cursor.caughtUp());
}

// What a follower that kept its event needs to tell the same log from another: the event at the
// position with those after it, in one read; none once the log no longer holds it.
TEST_F(AlarmLogCursorTest, AReadGivesTheEventAtThePositionWhileTheLogHoldsIt) {
    const std::int64_t newest = flips(3);
    AlarmLogCursor cursor(mAdmin, mLoop, newest - 1);
    AlarmLogBatch batch = cursor.read();
    ASSERT_TRUE(batch.atPosition);
    EXPECT_EQ(batch.atPosition->seq, newest - 1);
    EXPECT_EQ(batch.atPosition->channel, kOverheat);
    ASSERT_EQ(batch.events.size(), 1U);
    EXPECT_EQ(batch.events[0].seq, newest);
    EXPECT_EQ(cursor.position(), newest - 1); // read() leaves it

    cursor.moveTo(0);
    EXPECT_FALSE(cursor.read().atPosition);

    // Emptied by hand, then two new events numbered from 1 again: the log ends before the
    // position.
    testsupport::rawSql(mStore.path(), "DELETE FROM alarm_events;");
    ASSERT_EQ(flips(2), 2);
    cursor.moveTo(newest);
    batch = cursor.read();
    EXPECT_FALSE(batch.atPosition);
    EXPECT_TRUE(batch.events.empty());
    EXPECT_TRUE(cursor.caughtUp());
    // Past a number the log does not hold: the events after it, none at the position.
    testsupport::rawSql(mStore.path(), "DELETE FROM alarm_events WHERE seq = 1;");
    cursor.moveTo(1);
    batch = cursor.read();
    EXPECT_FALSE(batch.atPosition);
    ASSERT_EQ(batch.events.size(), 1U);
    EXPECT_EQ(batch.events[0].seq, 2);
}

// Watch first, then read: an event committed once the cursor is there wakes the loop, whatever
// else is committed does not.
TEST_F(AlarmLogCursorTest, TheCursorsLoopIsWokenByTheAlarmLogAlone) {
    flips(1);
    AlarmLogCursor cursor(mAdmin, mLoop);
    CdsAccessor accessor("AlarmLogCursorTest", true, mStore.path());
    accessor.inBand().setChannelCValue(mTemperature, qz::CValue(40.5F));
    EXPECT_EQ(mLoop.wait(WakeLoop::Clock::now() + std::chrono::milliseconds(300)),
              WakeLoop::Wake::Deadline);
    accessor.inBand().setChannelCValue(mStatus, qz::CValue(!mFlag));
    EXPECT_EQ(mLoop.wait(WakeLoop::Clock::now() + std::chrono::seconds(10)),
              WakeLoop::Wake::Change);
    const auto events = cursor.next();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, AlarmEvent::Cleared);
}

// The device tree read again after each read that gave events: an event on a device made since
// the last read has its path.
TEST_F(AlarmLogCursorTest, AnEventOnADeviceMadeSinceTheLastReadHasItsPath) {
    AlarmLogCursor cursor(mAdmin, mLoop);
    flips(1);
    ASSERT_FALSE(cursor.next().empty());
    EXPECT_EQ(cursor.devicePath(testsupport::deviceAt(mAdmin, 20, {"Environment"})),
              "20/Environment");
    const DeviceId made = mAdmin.ensureDevice(20, "Extra");
    const ChannelId flag = mAdmin.ensureChannel(made, kOverheat, qz::CValue(false));
    testsupport::rawSql(mStore.path(), "UPDATE channels SET alarm_enabled = 1 WHERE id = " +
                                           std::to_string(flag) + ";");
    const auto events = cursor.next();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, AlarmEvent::Enabled);
    EXPECT_EQ(cursor.devicePath(events[0].deviceId), "20/Extra");
}

} // namespace
} // namespace cdsapi
