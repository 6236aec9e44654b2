// Which commits wait for the disk: channel values and alarm flags do not, everything else does,
// however the two kinds interleave on the one connection of the process.
#include "Connection.h"
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "TestHelpers.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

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

} // namespace
