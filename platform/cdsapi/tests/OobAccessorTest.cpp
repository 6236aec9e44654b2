#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "TestHelpers.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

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
    testsupport::rawSql(mStore.path(), "INSERT INTO settings (key, value) VALUES"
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

// The patch sees the record as committed and its result is written in the same transaction;
// a declined patch writes nothing, not even a new version.
TEST_F(OobAccessorTest, UpdatePatchesInOneTransactionAndMayDecline) {
    cdsapi::StoreAdmin admin;
    mAccessor.oob().set("KEY", marked(1));
    const std::int64_t before = admin.settingsVersion("KEY");

    EXPECT_FALSE(mAccessor.oob().update("KEY", [](qz::proto::toolkitStruct& record) {
        record = marked(99);
        return false;
    }));
    EXPECT_EQ(markOf(mAccessor.oob().get("KEY")), 1);
    EXPECT_EQ(admin.settingsVersion("KEY"), before);

    EXPECT_TRUE(mAccessor.oob().update("KEY", [](qz::proto::toolkitStruct& record) {
        record = marked(markOf(record) + 1);
        return true;
    }));
    EXPECT_EQ(markOf(mAccessor.oob().get("KEY")), 2);
    EXPECT_NE(admin.settingsVersion("KEY"), before);
}

// Processes that change one record at once, each through update: every change counts. A patch
// given a record read before the write lock was taken would write back a count that another
// process had moved on, and the total would come out short.
TEST_F(OobAccessorTest, UpdatesOfSeveralProcessesAtOnceAreAllKept) {
    constexpr int kProcesses = 2;
    constexpr int kRounds = 150;
    std::vector<std::unique_ptr<testsupport::Process>> writers;
    for (int i = 0; i < kProcesses; ++i) {
        writers.push_back(std::make_unique<testsupport::Process>(
            CDSAPI_TEST_WRITER,
            std::vector<std::string>{"increment", "COUNTER", std::to_string(kRounds), "-"}));
    }
    for (const auto& writer : writers) {
        ASSERT_EQ(writer->wait(std::chrono::seconds(60)), 0) << writer->err();
    }
    EXPECT_EQ(markOf(mAccessor.oob().get("COUNTER")), kProcesses * kRounds);
}

// Every kind of change moves a record's version to one it never had, so a conditional write
// from an old copy is refused even after the record went and came back.
TEST_F(OobAccessorTest, ConditionalWriteIsRefusedOnceTheRecordMovedOn) {
    cdsapi::StoreAdmin admin;
    const std::string bytes = marked(5).SerializeAsString();
    admin.setSettingsBytes("KEY", bytes, 0); // not stored yet
    const std::int64_t read = admin.settingsVersion("KEY");
    mAccessor.oob().set("KEY", marked(6));
    testsupport::rawSql(mStore.path(), "DELETE FROM settings WHERE key = 'KEY'");
    admin.setSettingsBytes("KEY", bytes);
    EXPECT_NE(admin.settingsVersion("KEY"), read);

    EXPECT_THROW(admin.setSettingsBytes("KEY", marked(7).SerializeAsString(), read),
                 cdsapi::VersionConflict);
    EXPECT_EQ(markOf(mAccessor.oob().get("KEY")), 5);
    admin.setSettingsBytes("KEY", marked(7).SerializeAsString(), admin.settingsVersion("KEY"));
    EXPECT_EQ(markOf(mAccessor.oob().get("KEY")), 7);
}

// A valid but huge record is refused on the way in and on the way out (another writer may have
// stored it), before it is parsed.
TEST_F(OobAccessorTest, RecordsLargerThanTheLimitAreRefused) {
    qz::proto::toolkitStruct huge;
    auto* list = huge.mutable_schedule_service();
    while (huge.ByteSizeLong() <= cdsapi::kMaxSettingsBytes) {
        for (int i = 0; i < 4096; ++i) {
            list->add_battery_test()->mutable_id()->set_value(1000000);
        }
    }
    EXPECT_THROW(mAccessor.oob().set("KEY", huge), CdsError);
    EXPECT_THROW(cdsapi::StoreAdmin().setSettingsBytes("KEY", huge.SerializeAsString()), CdsError);
    EXPECT_EQ(mAccessor.oob().get("KEY").ByteSizeLong(), 0U);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(mStore.path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO settings (key, value) VALUES ('KEY', ?1)", -1, &insert,
                       nullptr);
    const std::string bytes = huge.SerializeAsString();
    sqlite3_bind_blob(insert, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    try {
        mAccessor.oob().get("KEY");
        ADD_FAILURE() << "a huge record was read";
    } catch (const CdsError& e) {
        EXPECT_NE(std::string(e.what()).find("more than the 262144 accepted"), std::string::npos)
            << e.what();
    }
}

// Another writer (the sqlite3 shell) may store a value of any size, as a blob or as text. Its size
// is read from the row before the value: a value far beyond the limit is refused without being
// loaded into memory, by the daemons' reads and cdsctl's alike. SQLite counts its own memory, so
// the figure holds under the sanitizers too.
TEST_F(OobAccessorTest, AHugeValueFromAnotherWriterIsRefusedWithoutBeingLoaded) {
    constexpr std::size_t kHuge = std::size_t{16} * 1024 * 1024;
    const struct Case {
        const char* form;
        std::string value; // SQL for the stored value
    } cases[] = {
        {"blob", "zeroblob(" + std::to_string(kHuge) + ")"},
        {"text", "printf('%.*c', " + std::to_string(kHuge) + ", 'x')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        testsupport::rawSql(mStore.path(), "INSERT OR REPLACE INTO settings (key, value) VALUES "
                                           "('KEY', " +
                                               c.value + ")");
        const auto refusedUnloaded = [&](const std::function<void()>& read) {
            const sqlite3_int64 before = sqlite3_memory_used();
            sqlite3_memory_highwater(1);
            try {
                read();
                ADD_FAILURE() << "a huge value was read";
            } catch (const CdsError& e) {
                EXPECT_NE(std::string(e.what()).find(std::to_string(kHuge) +
                                                     " bytes, more than the 262144 accepted"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_LT(sqlite3_memory_highwater(0) - before, static_cast<sqlite3_int64>(kHuge / 4));
        };
        refusedUnloaded([&] { mAccessor.oob().get("KEY"); });
        refusedUnloaded(
            [&] { mAccessor.oob().update("KEY", [](qz::proto::toolkitStruct&) { return true; }); });
        refusedUnloaded([] { cdsapi::StoreAdmin().settingsBytes("KEY"); });
    }
}

} // namespace
