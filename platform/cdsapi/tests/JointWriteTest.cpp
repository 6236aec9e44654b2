// A joint write commits all it wrote or nothing: a body that declines or throws leaves no trace
// (channels, settings, audit, record of starts), and the store takes the next write. The record
// of test starts: what it answers, its bound, and a store of the version before it.
#include "cdsapi/JointWrite.h"
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "Schema.h"
#include "TestHelpers.h"

#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kKey = "KIV_SCHEDULE_SERVICE";

class JointWriteTest : public ::testing::Test {
protected:
    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin;
    cdsapi::DeviceId mDevice = mAdmin.ensureDevice(cdsapi::kNoParent, "Card", 20);
    cdsapi::ChannelId mAction = mAdmin.ensureChannel(mDevice, "Action", qz::CValue());
    cdsapi::CdsAccessor mAccessor{"JointWriteTest", true};

    // What the store holds of everything a body may write, as one text.
    std::string contents() {
        std::string text = mAdmin.channel(mAction)->value.toString() + "|";
        text += std::to_string(cdsapi::test::markOf(mAccessor.oob().get(kKey))) + "|";
        text += std::to_string(mAdmin.audit().size()) + "|";
        text += std::to_string(
            testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM test_starts"));
        return text;
    }

    // Writes to each table a start touches: the action, the schedules, an audit record, the
    // record of starts.
    void writeEverything(cdsapi::JointWrite& writes, int mark) {
        writes.setChannelCValue(writes.getChannelId(mDevice, "Action"), qz::CValue(mark));
        writes.setSettings(kKey, cdsapi::test::marked(mark));
        cdsapi::AuditRecord record;
        record.text = "start " + std::to_string(mark);
        record.source = "JointWriteTest";
        writes.appendAudit(record);
        writes.recordTestStart(mark, 1000 + mark, 2000 + mark);
    }
};

TEST_F(JointWriteTest, ABodyThatDeclinesOrThrowsCommitsNothingAndTheNextWriteCommits) {
    ASSERT_TRUE(mAccessor.writeTogether("first", [&](cdsapi::JointWrite& writes) {
        writeEverything(writes, 1);
        return true;
    }));
    const std::string before = contents();
    EXPECT_EQ(before, qz::CValue(1).toString() + "|1|1|1");

    struct Case {
        const char* what;
        std::function<bool(cdsapi::JointWrite&)> body;
        bool throws;
    };
    const Case cases[] = {
        {"declines after writing everything",
         [&](cdsapi::JointWrite& writes) {
             writeEverything(writes, 2);
             return false;
         },
         false},
        {"declines after a read of what it wrote",
         [&](cdsapi::JointWrite& writes) {
             writeEverything(writes, 3);
             return !writes.testStarted(3, 1003);
         },
         false},
        {"throws after writing everything",
         [&](cdsapi::JointWrite& writes) -> bool {
             writeEverything(writes, 4);
             throw std::runtime_error("body failed");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.throws) {
            EXPECT_THROW(mAccessor.writeTogether(c.what, c.body), std::runtime_error);
        } else {
            EXPECT_FALSE(mAccessor.writeTogether(c.what, c.body));
        }
        EXPECT_EQ(contents(), before);
        // Seen alike by another connection, which can write at once: no transaction is left
        // open.
        EXPECT_EQ(testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM audit"), 1);
        testsupport::rawSql(mStore.path(), "UPDATE channels SET changed_at = 0");
        EXPECT_TRUE(mAccessor.writeTogether("next", [&](cdsapi::JointWrite& writes) {
            return !writes.testStarted(2, 1002) && !writes.testStarted(3, 1003) &&
                   !writes.testStarted(4, 1004);
        }));
    }
    ASSERT_TRUE(mAccessor.writeTogether("last", [&](cdsapi::JointWrite& writes) {
        writeEverything(writes, 5);
        return true;
    }));
    EXPECT_EQ(contents(), qz::CValue(5).toString() + "|5|2|2");
}

// An error that made SQLite roll the transaction back (here another writer's trigger) ends the
// joint write: a body that catches it and writes on has each later write refused, and none of
// them commits on its own.
TEST_F(JointWriteTest, NoWriteAfterAnErrorThatRolledTheTransactionBackCommits) {
    const cdsapi::ChannelId other = mAdmin.ensureChannel(mDevice, "Other", qz::CValue());
    testsupport::rawSql(mStore.path(),
                        "CREATE TRIGGER refuse_other BEFORE UPDATE ON channels"
                        " WHEN NEW.name = 'Other' BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
    const std::string before = contents();
    struct Case {
        const char* what;
        std::function<void(cdsapi::JointWrite&)> write;
    };
    const Case cases[] = {
        {"a channel", [&](cdsapi::JointWrite& w) { w.setChannelCValue(mAction, qz::CValue(6)); }},
        {"the settings",
         [&](cdsapi::JointWrite& w) { w.setSettings(kKey, cdsapi::test::marked(6)); }},
        {"an audit record",
         [&](cdsapi::JointWrite& w) {
             cdsapi::AuditRecord record;
             record.text = "after the error";
             w.appendAudit(record);
         }},
        {"a start", [&](cdsapi::JointWrite& w) { w.recordTestStart(6, 1006, 2006); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool refused = false;
        EXPECT_ANY_THROW(mAccessor.writeTogether(c.what, [&](cdsapi::JointWrite& writes) {
            try {
                writes.setChannelCValue(other, qz::CValue(1));
            } catch (const cdsapi::CdsError&) {
                try {
                    c.write(writes);
                } catch (const cdsapi::CdsError&) {
                    refused = true;
                }
            }
            return true;
        }));
        EXPECT_TRUE(refused);
        EXPECT_EQ(contents(), before);
    }
}

// The start of an occurrence is found by its schedule and due time together, with the time it
// started; any other occurrence is not.
TEST_F(JointWriteTest, TheRecordOfStartsAnswersForTheOccurrenceItHolds) {
    ASSERT_TRUE(mAccessor.writeTogether("start", [&](cdsapi::JointWrite& writes) {
        EXPECT_FALSE(writes.testStarted(7, 5000));
        writes.recordTestStart(7, 5000, 4990);
        EXPECT_EQ(writes.testStarted(7, 5000), 4990); // inside the same transaction too
        return true;
    }));
    struct Case {
        std::int64_t schedule;
        std::int64_t due;
        std::optional<std::int64_t> started;
    };
    const Case cases[] = {
        {7, 5000, 4990},         {7, 5001, std::nullopt}, {7, 4999, std::nullopt},
        {8, 5000, std::nullopt}, {0, 5000, std::nullopt}, {-7, 5000, std::nullopt},
    };
    cdsapi::CdsAccessor other("another process", true);
    for (const Case& c : cases) {
        SCOPED_TRACE("schedule " + std::to_string(c.schedule) + " due " + std::to_string(c.due));
        other.writeTogether("look", [&](cdsapi::JointWrite& writes) {
            EXPECT_EQ(writes.testStarted(c.schedule, c.due), c.started);
            return false;
        });
    }
}

// At least the newest kTestStartsKept starts stay, and fewer than 100 more; the oldest go.
TEST_F(JointWriteTest, TheRecordOfStartsKeepsTheNewest) {
    const std::int64_t written = cdsapi::kTestStartsKept + 150;
    testsupport::rawSql(
        mStore.path(),
        "INSERT INTO test_starts (schedule, due, time)"
        " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(written - 1) + ") SELECT 1, i, i FROM n");
    ASSERT_TRUE(mAccessor.writeTogether("start", [&](cdsapi::JointWrite& writes) {
        writes.recordTestStart(1, written, written);
        return true;
    }));
    const std::int64_t kept =
        testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM test_starts");
    EXPECT_GE(kept, cdsapi::kTestStartsKept);
    EXPECT_LT(kept, cdsapi::kTestStartsKept + 100);
    mAccessor.writeTogether("look", [&](cdsapi::JointWrite& writes) {
        EXPECT_EQ(writes.testStarted(1, written), written);
        EXPECT_EQ(writes.testStarted(1, written + 1 - kept), written + 1 - kept);
        EXPECT_FALSE(writes.testStarted(1, written - kept));
        EXPECT_FALSE(writes.testStarted(1, 1));
        return false;
    });
}

// A store of version 4 gets an empty record of starts when this library first opens it, and
// keeps its contents.
TEST_F(JointWriteTest, AVersionFourStoreGetsTheRecordOfStarts) {
    mAccessor.oob().set(kKey, cdsapi::test::marked(4));
    const std::string old = mStore.file("old.db");
    testsupport::rawSql(mStore.path(), "VACUUM INTO '" + old + "'");
    testsupport::rawSql(old, "DROP TABLE test_starts; PRAGMA user_version = 4");
    chmod(old.c_str(), 0600);
    cdsapi::CdsAccessor accessor("upgraded", true, old);
    EXPECT_EQ(cdsapi::test::markOf(accessor.oob().get(kKey)), 4);
    EXPECT_EQ(testsupport::rawSqlCount(old, "PRAGMA user_version"), cdsapi::kSchemaVersion);
    ASSERT_TRUE(accessor.writeTogether("start", [&](cdsapi::JointWrite& writes) {
        EXPECT_FALSE(writes.testStarted(7, 5000));
        writes.recordTestStart(7, 5000, 4990);
        return true;
    }));
    EXPECT_EQ(testsupport::rawSqlCount(old, "SELECT time FROM test_starts"), 4990);
    EXPECT_EQ(testsupport::rawSqlCount(old, "SELECT COUNT(*) FROM sqlite_schema WHERE name IN"
                                            " ('test_starts_occurrence', 'test_starts_bounded')"),
              2);
}

// The record of starts is history, whose rows a restore leaves as the live store holds them.
TEST(Schema, TheRecordOfStartsIsTheStoresHistory) {
    for (const cdsapi::SchemaTable& table : cdsapi::schemaTables()) {
        if (std::string(table.name) == "test_starts") {
            EXPECT_TRUE(table.history);
            EXPECT_EQ(table.since, 5);
            return;
        }
    }
    ADD_FAILURE() << "no table test_starts";
}

} // namespace
