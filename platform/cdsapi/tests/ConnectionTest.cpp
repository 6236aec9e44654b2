// The statement cache, and which commits wait for the disk: channel values and alarm flags do
// not, everything else does, however the two kinds interleave on the one connection.
#include "Connection.h"
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "TestHelpers.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t kNormal = 1;
constexpr std::int64_t kFull = 2;

std::int64_t synchronousMode(cdsapi::Connection& connection) {
    auto lock = connection.lock();
    cdsapi::Statement query = connection.statement("PRAGMA synchronous", "test");
    query.step();
    return query.columnInt(0);
}

TEST(Connection, OnlyChannelValuesAndAlarmFlagsSkipTheDisk) {
    testsupport::TempStore store;
    cdsapi::StoreAdmin admin(store.path());
    const cdsapi::DeviceId device = admin.ensureDevice(cdsapi::kNoParent, "Device", 1);
    const auto connection = cdsapi::Connection::open(store.path());
    EXPECT_EQ(synchronousMode(*connection), kFull);
    {
        auto lock = connection->lock();
        const cdsapi::VolatileWrites volatileWrites(*connection, "test");
        cdsapi::Statement query = connection->statement("PRAGMA synchronous", "test");
        query.step();
        EXPECT_EQ(query.columnInt(0), kNormal);
    }
    EXPECT_EQ(synchronousMode(*connection), kFull);

    cdsapi::CdsAccessor accessor("test", true, store.path());
    const cdsapi::ChannelId channel = accessor.inBand().emplaceChannel(device, "Status", true);
    accessor.inBand().setChannelCValue(channel, qz::CValue(true));
    accessor.inBand().setChannelAlarmEnabled(channel, true);
    EXPECT_EQ(synchronousMode(*connection), kFull);
    accessor.oob().set("KEY", cdsapi::test::marked(1));
    EXPECT_EQ(accessor.inBand().getChannelCValue(channel), qz::CValue(true));
}

// The statement cache goes by the text: statements built at run time in the same buffer, or the
// same text from two buffers, each get the statement for their text.
TEST(Connection, StatementsAreKeptByTheirText) {
    testsupport::TempStore store;
    cdsapi::StoreAdmin admin(store.path());
    admin.settingsKeys(); // makes the store
    const auto connection = cdsapi::Connection::open(store.path());
    auto lock = connection->lock();
    std::string sql;
    for (const int number : {1, 2, 3, 2}) {
        sql = "SELECT " + std::to_string(number);
        sql.reserve(64); // the same buffer for every text
        cdsapi::Statement query = connection->statement(sql, "test");
        ASSERT_TRUE(query.step());
        EXPECT_EQ(query.columnInt(0), number);
    }
}

} // namespace
