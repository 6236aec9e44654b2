#include "cdsapi/StoreAdmin.h"
#include "cdsapi/CdsAccessor.h"

#include "TestHelpers.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using cdsapi::CdsError;
using cdsapi::kNoParent;

class StoreAdminTest : public ::testing::Test {
protected:
    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin;
};

TEST_F(StoreAdminTest, DevicesTakeFixedIdsOrTheNextFreeOne) {
    EXPECT_EQ(mAdmin.ensureDevice(kNoParent, "Card", 1), 1u);
    EXPECT_EQ(mAdmin.ensureDevice(kNoParent, "PowerDistribution", 2), 2u);
    EXPECT_EQ(mAdmin.ensureDevice(kNoParent, "Root", 20), 20u);
    const auto backup = mAdmin.ensureDevice(20, "BackupSystem");
    EXPECT_EQ(backup, 21u);
    EXPECT_EQ(mAdmin.ensureDevice(20, "BackupSystem"), backup); // idempotent
    EXPECT_EQ(mAdmin.ensureDevice(kNoParent, "Root", 20), 20u);

    const auto devices = mAdmin.devices();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[3].name, "BackupSystem");
    EXPECT_EQ(devices[3].parentId, 20u);
    EXPECT_EQ(mAdmin.device(backup)->uuid, devices[3].uuid);
    EXPECT_FALSE(mAdmin.device(99).has_value());
}

TEST_F(StoreAdminTest, ConflictingDeviceRequestsThrow) {
    mAdmin.ensureDevice(kNoParent, "Root", 20);
    const auto other = mAdmin.ensureDevice(kNoParent, "Other");
    EXPECT_THROW(mAdmin.ensureDevice(kNoParent, "Root", 21), CdsError);  // Root has 20
    EXPECT_THROW(mAdmin.ensureDevice(kNoParent, "Third", 20), CdsError); // 20 is Root's
    EXPECT_THROW(mAdmin.ensureDevice(55, "Orphan"), CdsError);           // no parent 55
    EXPECT_THROW(mAdmin.ensureDevice(kNoParent, "Zero", 0), CdsError);
    EXPECT_THROW(mAdmin.ensureDevice(other, ""), CdsError);
    EXPECT_EQ(mAdmin.devices().size(), 2u); // nothing half-made
}

TEST_F(StoreAdminTest, ChannelsKeepTheirValueWhenEnsuredAgain) {
    const auto device = mAdmin.ensureDevice(kNoParent, "Env", 5);
    const auto temperature = mAdmin.ensureChannel(device, "Temperature", qz::CValue(25.0f));
    const auto load = mAdmin.ensureChannel(device, "Load", qz::CValue(std::uint32_t{16}));
    EXPECT_EQ(mAdmin.ensureChannel(device, "Temperature", qz::CValue(99.0f)), temperature);
    EXPECT_EQ(mAdmin.channel(temperature)->value, qz::CValue(25.0f));
    EXPECT_THROW(mAdmin.ensureChannel(6, "X", qz::CValue(true)), CdsError);

    const auto channels = mAdmin.channels(device);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].id, load); // ordered by name
    EXPECT_EQ(channels[1].name, "Temperature");
    EXPECT_GT(channels[1].changedAt, 0);
    EXPECT_EQ(mAdmin.channels().size(), 2u);
    EXPECT_TRUE(mAdmin.channels(6).empty());
}

// An insert that another writer's trigger ignores (planted after the store was opened, so left
// in place until the next open) makes no device or channel: the call says so rather than handing
// out the id of a row that is not there, and nothing is left half-made.
TEST_F(StoreAdminTest, ARowThatATriggerKeepsOutIsRefused) {
    const auto device = mAdmin.ensureDevice(kNoParent, "Env", 5);
    cdsapi::CdsAccessor accessor("StoreAdminTest", true);
    for (const char* table : {"devices", "channels"}) {
        testsupport::rawSql(mStore.path(), std::string("CREATE TRIGGER keep_out_") + table +
                                               " BEFORE INSERT ON " + table +
                                               " BEGIN SELECT RAISE(IGNORE); END");
    }
    struct Case {
        const char* context;
        const char* object;
        std::function<std::uint64_t()> insert;
    };
    const Case cases[] = {
        {"ensureChannel: channel \"Load\" on device 5", "channel",
         [&] { return mAdmin.ensureChannel(device, "Load", qz::CValue(true)); }},
        {"emplaceChannel: channel \"Load\" on device 5", "channel",
         [&] { return accessor.inBand().emplaceChannel(device, "Load", false); }},
        {"ensureDevice: device \"Child\" below device 5", "device",
         [&] { return mAdmin.ensureDevice(device, "Child"); }},
        {"ensureDevice: device \"Fixed\" below device 0", "device",
         [&] { return mAdmin.ensureDevice(kNoParent, "Fixed", 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        try {
            ADD_FAILURE() << "gave " << c.object << " " << c.insert();
        } catch (const CdsError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.context) + ": the store holds no such " +
                                                 c.object + " after its insert");
        }
    }
    EXPECT_TRUE(mAdmin.channels(device).empty());
    EXPECT_EQ(mAdmin.devices().size(), 1U);
}

TEST_F(StoreAdminTest, SettingsBytesAreCheckedBeforeTheyAreStored) {
    EXPECT_FALSE(mAdmin.settingsBytes("KIV_POWER_MISC").has_value());
    const std::string bytes = cdsapi::test::marked(7).SerializeAsString();
    mAdmin.setSettingsBytes("KIV_SCHEDULE_SERVICE", bytes);
    mAdmin.setSettingsBytes("KIV_POWER_MISC", "");
    EXPECT_EQ(mAdmin.settingsBytes("KIV_SCHEDULE_SERVICE"), bytes);
    EXPECT_EQ(mAdmin.settingsBytes("KIV_POWER_MISC"), "");
    EXPECT_THROW(mAdmin.setSettingsBytes("KIV_POWER_MISC", "\x0a\x7f\x01"), CdsError);
    EXPECT_EQ(mAdmin.settingsBytes("KIV_POWER_MISC"), "");
    EXPECT_EQ(mAdmin.settingsKeys(),
              (std::vector<std::string>{"KIV_POWER_MISC", "KIV_SCHEDULE_SERVICE"}));
}

TEST_F(StoreAdminTest, AuditRecordsComeBackOldestFirst) {
    cdsapi::AuditRecord record;
    record.time = 1700000000;
    record.facility = 16;
    record.severity = 6;
    record.id = 42;
    record.text = "battery test started";
    record.source = "kiv-schedule";
    record.interfaceName = "daemon";
    record.interfaceAddress = "local";
    record.interfaceUser = "root";
    mAdmin.appendAudit(record);
    record.text = "second";
    mAdmin.appendAudit(record);

    const auto all = mAdmin.audit();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].seq, 1);
    EXPECT_EQ(all[0].text, "battery test started");
    EXPECT_EQ(all[0].time, 1700000000);
    EXPECT_EQ(all[0].facility, 16);
    EXPECT_EQ(all[0].severity, 6);
    EXPECT_EQ(all[0].id, 42u);
    EXPECT_EQ(all[0].source, "kiv-schedule");
    EXPECT_EQ(all[0].interfaceName, "daemon");
    EXPECT_EQ(all[0].interfaceAddress, "local");
    EXPECT_EQ(all[0].interfaceUser, "root");
    const auto later = mAdmin.audit(1);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].seq, 2);
    EXPECT_EQ(later[0].text, "second");
}

TEST_F(StoreAdminTest, TheNewestAuditRecordsOfOneSourceComeOldestFirst) {
    EXPECT_EQ(mAdmin.newestAuditSeq(), 0);
    cdsapi::AuditRecord record;
    for (const char* text : {"s1", "o1", "s2", "o2", "s3", "o3", "o4"}) {
        record.text = text;
        record.source = text[0] == 's' ? "kiv-schedule" : "other";
        mAdmin.appendAudit(record);
    }
    EXPECT_EQ(mAdmin.newestAuditSeq(), 7);
    struct Case {
        const char* source;
        std::size_t limit;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"kiv-schedule", 2, {"s2", "s3"}},
        {"kiv-schedule", 5, {"s1", "s2", "s3"}},
        {"other", 1, {"o4"}},
        {"kiv-schedule", 0, {}},
        {"none", 3, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const auto& found : mAdmin.newestAudit(c.source, c.limit)) {
            EXPECT_EQ(found.source, c.source);
            texts.push_back(found.text);
        }
        EXPECT_EQ(texts, c.texts) << c.source << ' ' << c.limit;
    }
}

TEST_F(StoreAdminTest, TheSchemaIsVersionedAndANewerOneIsRefused) {
    const std::string newer = mStore.file("newer.db");
    testsupport::rawSql(newer, "PRAGMA user_version = 9");
    try {
        cdsapi::StoreAdmin admin(newer);
        ADD_FAILURE() << "no exception";
    } catch (const CdsError& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 9 is newer"), std::string::npos)
            << e.what();
    }
}

} // namespace
