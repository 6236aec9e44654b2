#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "TestHelpers.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

namespace {

using cdsapi::CdsError;
using cdsapi::test::marked;
using cdsapi::test::markOf;

class OobAccessorTest : public ::testing::Test {
protected:
    testsupport::TempStore mStore;
    cdsapi::CdsAccessor mAccessor{"OobAccessorTest", true};
};

TEST_F(OobAccessorTest, ANeverStoredKeyReadsAsAnEmptyRecord) {
    const qz::proto::toolkitStruct record = mAccessor.oob().get(std::string("KIV_POWER_MISC"));
    EXPECT_FALSE(record.has_power_misc());
    EXPECT_FALSE(record.power_misc().device_overheated().enable().value());
    EXPECT_EQ(record.ByteSizeLong(), 0u);
}

TEST_F(OobAccessorTest, SetStoresTheWholeRecordUnderItsKey) {
    qz::proto::toolkitStruct record;
    auto* overheat = record.mutable_power_misc()->mutable_device_overheated();
    overheat->mutable_enable()->set_value(true);
    overheat->mutable_threshold()->set_value(4500);
    mAccessor.oob().set("KIV_POWER_MISC", record);
    mAccessor.oob().set("KIV_SCHEDULE_SERVICE", marked(3));

    cdsapi::CdsAccessor reader("reader", true);
    const auto back = reader.oob().get("KIV_POWER_MISC");
    EXPECT_EQ(back.SerializeAsString(), record.SerializeAsString());
    EXPECT_EQ(markOf(reader.oob().get("KIV_SCHEDULE_SERVICE")), 3);

    mAccessor.oob().set("KIV_SCHEDULE_SERVICE", marked(4));
    EXPECT_EQ(markOf(reader.oob().get("KIV_SCHEDULE_SERVICE")), 4);
    EXPECT_FALSE(reader.oob().get("KIV_SCHEDULE_SERVICE").has_power_misc());
}

TEST_F(OobAccessorTest, ARecordThatDoesNotParseThrows) {
    // Field 1 as a length-delimited field whose length runs past the end.
    cdsapi::test::rawExec(mStore.path(), "INSERT INTO settings (key, value) VALUES"
                                         " ('KIV_POWER_MISC', x'0a7f01')");
    try {
        mAccessor.oob().get("KIV_POWER_MISC");
        ADD_FAILURE() << "no exception";
    } catch (const CdsError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "get: settings record \"KIV_POWER_MISC\" does not parse (3 bytes)");
    }
}

TEST_F(OobAccessorTest, SubscribeRefusesAnEmptyCallback) {
    EXPECT_THROW(mAccessor.oob().subscribe("KIV_POWER_MISC", nullptr), CdsError);
}

} // namespace
