#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"
#include "cdsapi/testing/FaultInjector.h"

#include "TestHelpers.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using cdsapi::CdsError;
using cdsapi::kInvalidId;

class InBandAccessorTest : public ::testing::Test {
protected:
    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin;
    cdsapi::DeviceId mBackup =
        mAdmin.ensureDevice(mAdmin.ensureDevice(cdsapi::kNoParent, "Root", 20), "BackupSystem");
    cdsapi::CdsAccessor mAccessor{"InBandAccessorTest", true};
    cdsapi::InBandAccessor& mInBand = mAccessor.inBand();
};

TEST_F(InBandAccessorTest, FindsChildDevicesByParentAndName) {
    EXPECT_EQ(mInBand.getDeviceId(20, "BackupSystem"), mBackup);
    const auto bank = mAdmin.ensureDevice(mBackup, "BackupSystem.PowerBank");
    EXPECT_EQ(mInBand.getDeviceId(mBackup, "BackupSystem.PowerBank"), bank);
}

TEST_F(InBandAccessorTest, MissingObjectsThrowNamingOperationAndObject) {
    const auto channel = mInBand.emplaceChannel(mBackup, "Present", true);
    const auto missingChannel = channel + 1000;
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string text;
    };
    const Case cases[] = {
        {"device below a parent", [&] { mInBand.getDeviceId(20, "Nope"); },
         "getDeviceId: no device \"Nope\" below device 20"},
        {"device below a missing parent", [&] { mInBand.getDeviceId(77, "BackupSystem"); },
         "getDeviceId: no device \"BackupSystem\" below device 77"},
        {"channel", [&] { mInBand.getChannelId(mBackup, "Nope"); },
         "getChannelId: no channel \"Nope\" on device " + std::to_string(mBackup)},
        {"device of a new channel", [&] { mInBand.emplaceChannel(77, "X", true); },
         "emplaceChannel: no device 77 for channel \"X\""},
        {"alarm flag", [&] { mInBand.setChannelAlarmEnabled(missingChannel, true); },
         "setChannelAlarmEnabled: no channel " + std::to_string(missingChannel)},
        {"value read", [&] { mInBand.getChannelCValue(missingChannel); },
         "getChannelCValue: no channel " + std::to_string(missingChannel)},
        {"value write", [&] { mInBand.setChannelCValue(kInvalidId, qz::CValue(true)); },
         "setChannelCValue: no channel " + std::to_string(kInvalidId)},
        {"uuid", [&] { mInBand.getDeviceUuid(77); }, "getDeviceUuid: no device 77"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const CdsError& e) {
            EXPECT_EQ(e.what(), c.text) << c.what;
        }
    }
}

TEST_F(InBandAccessorTest, CatchedChannelIdIsAllBitsSetForAMissingChannel) {
    EXPECT_EQ(mInBand.getCatchedChannelId(mBackup, "Nope"), kInvalidId);
    EXPECT_EQ(mInBand.getCatchedChannelId(77, "Nope"), kInvalidId);
    EXPECT_EQ(mInBand.getCatchedChannelId(kInvalidId, "Nope"), kInvalidId);
    const auto id = mInBand.emplaceChannel(mBackup, "Here", true);
    EXPECT_EQ(mInBand.getCatchedChannelId(mBackup, "Here"), id);
    EXPECT_EQ(mInBand.getChannelId(mBackup, "Here"), id);
}

TEST_F(InBandAccessorTest, EmplaceCreatesOnceWithAnEmptyValueAndAlarmHandlingOff) {
    const auto id = mInBand.emplaceChannel(mBackup, "Status", true);
    mInBand.setChannelCValue(id, qz::CValue(true));
    EXPECT_EQ(mInBand.emplaceChannel(mBackup, "Status", true), id);
    EXPECT_TRUE(mInBand.getChannelCValue(id).as_bool()); // the second emplace kept the value

    const auto fresh = mInBand.emplaceChannel(mBackup, "Fresh", true);
    const qz::CValue empty = mInBand.getChannelCValue(fresh);
    EXPECT_TRUE(empty.empty());
    EXPECT_THROW(empty.as_bool(), std::exception);
    EXPECT_FALSE(mAdmin.channel(fresh)->alarmEnabled);
}

TEST_F(InBandAccessorTest, ValuesOfEveryKindComeBackAsWritten) {
    const auto id = mInBand.emplaceChannel(mBackup, "Value", true);
    const qz::CValue values[] = {
        qz::CValue(true),
        qz::CValue(false),
        qz::CValue(std::int32_t{-1}),
        qz::CValue(std::numeric_limits<std::int32_t>::min()),
        qz::CValue(std::numeric_limits<std::uint32_t>::max()),
        qz::CValue(25.5f),
        qz::CValue(std::numeric_limits<float>::max()),
        qz::CValue(0.1f),
        qz::CValue(),
    };
    for (const qz::CValue& value : values) {
        mInBand.setChannelCValue(id, value);
        const qz::CValue back = mInBand.getChannelCValue(id);
        EXPECT_EQ(back.kind(), value.kind()) << value.toString();
        EXPECT_EQ(back, value) << value.toString();
    }
}

// Floats that a plain REAL column does not keep (SQLite stores a NaN as NULL) come back bit for
// bit, through this process's connection and through a fresh one.
TEST_F(InBandAccessorTest, NonFiniteAndSignedZeroFloatsComeBackBitForBit) {
    const auto id = mInBand.emplaceChannel(mBackup, "Float", true);
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {quietNaN,
                            -quietNaN,
                            std::numeric_limits<float>::signaling_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            -0.0f,
                            std::numeric_limits<float>::denorm_min()};
    auto bits = [](float value) {
        std::uint32_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        return word;
    };
    for (const float value : values) {
        mInBand.setChannelCValue(id, qz::CValue(value));
        const qz::CValue back = mInBand.getChannelCValue(id);
        ASSERT_EQ(back.kind(), qz::CValue::Float);
        EXPECT_EQ(bits(back.as_float()), bits(value)) << value;
        EXPECT_EQ(bits(mAdmin.channel(id)->value.as_float()), bits(value)) << value;
    }
}

TEST_F(InBandAccessorTest, AFloatPayloadOfTheWrongSizeIsAClearError) {
    const auto id = mInBand.emplaceChannel(mBackup, "Float", true);
    testsupport::rawSql(mStore.path(), "UPDATE channels SET kind = 5, value = x'0102' WHERE id = " +
                                           std::to_string(id));
    EXPECT_THROW(mInBand.getChannelCValue(id), CdsError);
}

TEST_F(InBandAccessorTest, AlarmFlagIsStoredPerChannel) {
    const auto a = mInBand.emplaceChannel(mBackup, "A", true);
    const auto b = mInBand.emplaceChannel(mBackup, "B", true);
    mInBand.setChannelAlarmEnabled(a, true);
    EXPECT_TRUE(mAdmin.channel(a)->alarmEnabled);
    EXPECT_FALSE(mAdmin.channel(b)->alarmEnabled);
    mInBand.setChannelAlarmEnabled(a, false);
    EXPECT_FALSE(mAdmin.channel(a)->alarmEnabled);
}

TEST_F(InBandAccessorTest, DevicesHaveStableDistinctRandomUuids) {
    const auto one = mAdmin.ensureDevice(cdsapi::kNoParent, "Card", 1);
    const auto uuid = mInBand.getDeviceUuid(one);
    EXPECT_EQ(mInBand.getDeviceUuid(one), uuid);
    EXPECT_NE(mInBand.getDeviceUuid(mBackup), uuid);
    EXPECT_FALSE(uuid.isNil());
    EXPECT_EQ(uuid.bytes()[6] >> 4, 4); // version 4
    cdsapi::CdsAccessor other("other", true);
    EXPECT_EQ(other.inBand().getDeviceUuid(one), uuid);
}

TEST_F(InBandAccessorTest, AValueOfAnUnknownKindThrows) {
    const auto id = mInBand.emplaceChannel(mBackup, "Odd", true);
    testsupport::rawSql(mStore.path(),
                        "UPDATE channels SET kind = 9, value = 1 WHERE id = " + std::to_string(id));
    try {
        mInBand.getChannelCValue(id);
        ADD_FAILURE() << "no exception";
    } catch (const CdsError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "getChannelCValue: channel " + std::to_string(id) + ": unknown value kind 9");
    }
}

// A payload that another writer stored not as this library writes its kind (text, a blob, a real
// where an integer belongs) or out of the kind's range is refused, never coerced: alone, among
// other channels (which keep their values) and in the store's listing (which keeps the others).
TEST_F(InBandAccessorTest, APayloadNotOfItsKindOrRangeIsRefused) {
    const auto good = mInBand.emplaceChannel(mBackup, "Good", true);
    mInBand.setChannelCValue(good, qz::CValue(std::uint32_t{7}));
    const auto id = mInBand.emplaceChannel(mBackup, "Odd", true);
    struct Case {
        int kind;
        const char* payload; // SQL
        const char* fault;
    };
    const Case cases[] = {
        {5, "'abc'", "value of kind float stored as text"},
        {3, "'abc'", "value of kind uint32 stored as text"},
        {4, "x'2a000000'", "value of kind int32 stored as a blob"},
        {3, "42.0", "value of kind uint32 stored as a real"},
        {1, "1.0", "value of kind bool stored as a real"},
        {1, "2", "value of kind bool out of its range: 2"},
        {1, "-1", "value of kind bool out of its range: -1"},
        {3, "-60", "value of kind uint32 out of its range: -60"},
        {3, "4294967396", "value of kind uint32 out of its range: 4294967396"},
        {4, "2147483648", "value of kind int32 out of its range: 2147483648"},
        {4, "-2147483649", "value of kind int32 out of its range: -2147483649"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        testsupport::rawSql(mStore.path(), "UPDATE channels SET kind = " + std::to_string(c.kind) +
                                               ", value = " + c.payload +
                                               " WHERE id = " + std::to_string(id));
        const std::string context = "getChannelCValue: channel " + std::to_string(id) + ": ";
        try {
            mInBand.getChannelCValue(id);
            ADD_FAILURE() << "read as a value";
        } catch (const CdsError& e) {
            EXPECT_EQ(std::string(e.what()), context + c.fault);
        }
        const cdsapi::ChannelValues both = mInBand.getChannelCValues({good, id});
        EXPECT_EQ(both.take(0), qz::CValue(std::uint32_t{7}));
        EXPECT_THROW(both.take(1), CdsError);
        bool listed = false;
        for (const auto& channel : mAdmin.channels()) {
            if (channel.id == id) {
                listed = true;
                EXPECT_EQ(channel.valueFault, c.fault);
                EXPECT_TRUE(channel.value.empty());
            } else {
                EXPECT_EQ(channel.valueFault, "");
            }
        }
        EXPECT_TRUE(listed);
        EXPECT_EQ(mAdmin.channel(id)->valueFault, c.fault);
    }
}

// The edges of each kind's range, and a float written by the sqlite3 shell as an integer, are
// values.
TEST_F(InBandAccessorTest, PayloadsAtTheEdgesOfTheirKindAreRead) {
    const auto id = mInBand.emplaceChannel(mBackup, "Edge", true);
    struct Case {
        int kind;
        const char* payload;
        qz::CValue value;
    };
    const Case cases[] = {
        {1, "0", qz::CValue(false)},
        {1, "1", qz::CValue(true)},
        {3, "0", qz::CValue(std::uint32_t{0})},
        {3, "4294967295", qz::CValue(std::uint32_t{4294967295U})},
        {4, "-2147483648", qz::CValue(std::numeric_limits<std::int32_t>::min())},
        {4, "2147483647", qz::CValue(std::numeric_limits<std::int32_t>::max())},
        {5, "45", qz::CValue(45.0F)},
        {5, "-5.5", qz::CValue(-5.5F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        testsupport::rawSql(mStore.path(), "UPDATE channels SET kind = " + std::to_string(c.kind) +
                                               ", value = " + c.payload +
                                               " WHERE id = " + std::to_string(id));
        EXPECT_EQ(mInBand.getChannelCValue(id), c.value);
        EXPECT_EQ(mAdmin.channel(id)->value, c.value);
        EXPECT_EQ(mAdmin.channel(id)->valueFault, "");
    }
}

} // namespace

// Several channels in one read: one snapshot (a commit by another writer between two of the reads
// shows in none of them), and each read's failure met when its value is taken, in order.
TEST_F(InBandAccessorTest, ChannelValuesAreOneSnapshotWithEachFailureInItsPlace) {
    const auto first = mInBand.emplaceChannel(mBackup, "First", true);
    const auto second = mInBand.emplaceChannel(mBackup, "Second", true);
    mInBand.setChannelCValue(first, qz::CValue(std::int32_t{1}));
    mInBand.setChannelCValue(second, qz::CValue(std::int32_t{1}));
    // Between the two reads another writer moves both channels to 2.
    cdsapi::testing::runAt("getChannelCValue", std::to_string(second), [&] {
        testsupport::rawSql(mStore.path(), "UPDATE channels SET value = 2 WHERE id IN (" +
                                               std::to_string(first) + ", " +
                                               std::to_string(second) + ")");
    });
    const cdsapi::ChannelValues values = mInBand.getChannelCValues({first, second});
    cdsapi::testing::clearFaults();
    EXPECT_EQ(values.take(0), qz::CValue(std::int32_t{1}));
    EXPECT_EQ(values.take(1), qz::CValue(std::int32_t{1}));
    EXPECT_EQ(mInBand.getChannelCValue(second), qz::CValue(std::int32_t{2}));

    const auto missing = second + 1000;
    const cdsapi::ChannelValues mixed = mInBand.getChannelCValues({missing, first, kInvalidId});
    EXPECT_EQ(mixed.take(1), qz::CValue(std::int32_t{2}));
    for (const auto& [index, id] : {std::pair{0U, missing}, std::pair{2U, kInvalidId}}) {
        try {
            mixed.take(index);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const CdsError& e) {
            EXPECT_EQ(std::string(e.what()), "getChannelCValue: no channel " + std::to_string(id));
        }
    }
    {
        const cdsapi::testing::ScopedFault fault("getChannelCValue", std::to_string(first));
        const cdsapi::ChannelValues faulty = mInBand.getChannelCValues({second, first});
        EXPECT_EQ(faulty.take(0), qz::CValue(std::int32_t{2}));
        EXPECT_THROW(faulty.take(1), CdsError);
    }
    // The connection is out of the read: a write after it commits.
    mInBand.setChannelCValue(first, qz::CValue(std::int32_t{3}));
    EXPECT_EQ(testsupport::rawSqlCount(mStore.path(), "SELECT value FROM channels WHERE id = " +
                                                          std::to_string(first)),
              3);
}

// Channels read together (no fault hook: the read of all of them in one statement) give what each
// read alone gives, bit for bit: every kind, a NaN kept as its bits, a channel asked for twice. A
// channel that is missing or whose cell cannot be read fails with the text of its own read, and
// the channels around it are still read.
TEST_F(InBandAccessorTest, ChannelsReadTogetherAreEachAsReadAlone) {
    const qz::CValue values[] = {qz::CValue(true),
                                 qz::CValue(std::int32_t{-7}),
                                 qz::CValue(std::numeric_limits<std::uint32_t>::max()),
                                 qz::CValue(1.5f),
                                 qz::CValue(-std::numeric_limits<float>::quiet_NaN()),
                                 qz::CValue()};
    std::vector<cdsapi::ChannelId> ids;
    for (const qz::CValue& value : values) {
        ids.push_back(mInBand.emplaceChannel(mBackup, "Kind" + std::to_string(ids.size()), true));
        mInBand.setChannelCValue(ids.back(), value);
    }
    ids.push_back(ids[2]);
    const auto bits = [](const qz::CValue& value) {
        if (value.kind() != qz::CValue::Float) {
            return value.toString();
        }
        const float number = value.as_float();
        std::uint32_t word = 0;
        std::memcpy(&word, &number, sizeof word);
        return std::to_string(word);
    };
    const cdsapi::ChannelValues together = mInBand.getChannelCValues(ids);
    for (std::size_t place = 0; place < ids.size(); ++place) {
        const qz::CValue alone = mInBand.getChannelCValue(ids[place]);
        EXPECT_EQ(together.take(place).kind(), alone.kind()) << place;
        EXPECT_EQ(bits(together.take(place)), bits(alone)) << place;
    }

    const auto textOf = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const CdsError& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    const auto bad = mInBand.emplaceChannel(mBackup, "Bad", true);
    const std::string at = " WHERE id = " + std::to_string(bad);
    struct Case {
        const char* what;
        std::string sql; // makes `bad` missing or unreadable
    };
    const Case cases[] = {
        {"missing channel", "DELETE FROM channels" + at},
        {"unknown kind", "UPDATE channels SET kind = 99, value = 1" + at},
        {"kind without payload", "UPDATE channels SET kind = 2, value = NULL" + at},
        {"float of the wrong size", "UPDATE channels SET kind = 5, value = x'0102'" + at},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::rawSql(mStore.path(),
                            "INSERT OR IGNORE INTO channels (id, device, name, kind, value) "
                            "SELECT " +
                                std::to_string(bad) +
                                ", device, 'Bad', 0, NULL "
                                "FROM channels WHERE id = " +
                                std::to_string(ids[0]));
        testsupport::rawSql(mStore.path(), c.sql);
        const std::string alone = textOf([&] { mInBand.getChannelCValue(bad); });
        ASSERT_NE(alone, "no failure");
        const cdsapi::ChannelValues mixed = mInBand.getChannelCValues({ids[0], bad, ids[3]});
        EXPECT_EQ(mixed.take(0), values[0]);
        EXPECT_EQ(textOf([&] { mixed.take(1); }), alone);
        EXPECT_EQ(mixed.take(2), values[3]);
    }
}
