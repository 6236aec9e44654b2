// Backup and restore of the whole store: a backup taken under a writer, a restore told to every
// subscriber, files that are no backup refused, and a restoring process killed at any instant.
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "Schema.h"

#include "TestHelpers.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using cdsapi::test::marked;
using cdsapi::test::markOf;
using namespace std::chrono_literals;

const std::string kKey = "KIV_SCHEDULE_SERVICE";
const std::string kOther = "KIV_POWER_MISC";

class StoreBackupTest : public ::testing::Test {
protected:
    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin;
    cdsapi::CdsAccessor mAccessor{"StoreBackupTest", true};
    cdsapi::DeviceId mDevice = mAdmin.ensureDevice(cdsapi::kNoParent, "Card", 20);
    cdsapi::ChannelId mAlarm = mAdmin.ensureChannel(mDevice, "Alarm", qz::CValue(false));

    int mark(const std::string& key) {
        qz::proto::toolkitStruct record;
        record.ParseFromString(mAdmin.settingsBytes(key).value_or(""));
        return markOf(record);
    }
    void flip(int times) {
        mAccessor.inBand().setChannelAlarmEnabled(mAlarm, true);
        for (int i = 0; i < times; ++i) {
            const bool raised = mAccessor.inBand().getChannelCValue(mAlarm).as_bool();
            mAccessor.inBand().setChannelCValue(mAlarm, qz::CValue(!raised));
        }
    }
    // The files in the store's folder whose name holds `part`.
    std::vector<std::string> filesWith(const std::string& part) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(mStore.dir())) {
            const std::string name = entry.path().filename().string();
            if (name.find(part) != std::string::npos) {
                found.push_back(name);
            }
        }
        return found;
    }
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy taken while another process writes alarm flips as fast as it can is one moment of the
// store: its log and its channel agree. It is a database of its own: no write-ahead log in its
// header or beside it, for the owner only.
TEST_F(StoreBackupTest, ABackupTakenUnderAWriterIsOneMomentAndStandsAlone) {
    mAccessor.oob().set(kKey, marked(7));
    testsupport::Process writer(CDSAPI_TEST_WRITER, {"flip", "20", "Flip", "0"});
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return testsupport::rawSqlCount(mStore.path(), "SELECT MAX(seq) FROM alarm_events") >=
                   50;
        },
        30s))
        << writer.err();
    const std::string file = mStore.file("backup.db");
    mAdmin.backup(file, false);
    writer.signal(SIGKILL);
    ASSERT_TRUE(writer.wait(10s));

    const std::string bytes = fileText(file);
    ASSERT_GT(bytes.size(), 100U);
    EXPECT_EQ(bytes[18], 1) << "the header still asks for a write-ahead log";
    EXPECT_EQ(bytes[19], 1);
    EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_TRUE(filesWith(".part-").empty());

    EXPECT_EQ(testsupport::rawSqlCount(
                  file, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"),
              1);
    EXPECT_GE(testsupport::rawSqlCount(file, "SELECT MAX(seq) FROM alarm_events"), 50);
    EXPECT_EQ(testsupport::rawSqlCount(
                  file, "SELECT (SELECT value FROM channels WHERE name = 'Flip') = (SELECT value"
                        " FROM alarm_events WHERE seq = (SELECT MAX(seq) FROM alarm_events))"),
              1);
    cdsapi::StoreAdmin copy(file);
    qz::proto::toolkitStruct record;
    ASSERT_TRUE(record.ParseFromString(copy.settingsBytes(kKey).value_or("")));
    EXPECT_EQ(markOf(record), 7);
}

TEST_F(StoreBackupTest, AFileAtThePathIsReplacedOnlyWhenAsked) {
    const std::string file = mStore.file("backup.db");
    std::ofstream(file) << "precious";
    EXPECT_THROW(mAdmin.backup(file, false), cdsapi::CdsError);
    EXPECT_EQ(fileText(file), "precious");
    mAdmin.backup(file, true);
    EXPECT_EQ(testsupport::rawSqlCount(file, "PRAGMA user_version"), cdsapi::kSchemaVersion);

    EXPECT_THROW(mAdmin.backup(mStore.file("missing/backup.db"), false), cdsapi::CdsError);
    EXPECT_TRUE(filesWith(".part-").empty());
}

// Every subscriber hears of every record, an unchanged one too, and reads the backup's contents;
// no record comes back at a version it had since; channels and the log are the backup's, the
// log numbered on from where the store's ended.
TEST_F(StoreBackupTest, ARestoreBringsTheBackupBackAndIsToldToEverySubscriber) {
    mAccessor.oob().set(kKey, marked(1));
    mAccessor.oob().set(kOther, marked(1));
    flip(3); // enabled, raised, cleared, raised
    const std::string file = mStore.file("backup.db");
    mAdmin.backup(file, false);
    const auto backupEvents = mAdmin.alarmEvents();
    mAccessor.oob().set(kKey, marked(2));
    flip(5);
    const std::int64_t logEnd = mAdmin.alarmEvents().back().seq;
    const std::int64_t versionBefore =
        std::max(mAdmin.settingsVersion(kKey), mAdmin.settingsVersion(kOther));

    cdsapi::CdsAccessor subscriber("subscriber", true);
    std::atomic<int> keyCalls{0};
    std::atomic<int> otherCalls{0};
    std::atomic<int> keyMark{0};
    subscriber.oob().subscribe(kKey, [&](const std::string&) {
        keyMark = markOf(subscriber.oob().get(kKey));
        ++keyCalls;
    });
    subscriber.oob().subscribe(kOther, [&](const std::string&) { ++otherCalls; });

    mAdmin.restore(file);
    EXPECT_TRUE(testsupport::waitFor([&] { return keyCalls > 0 && otherCalls > 0; }, 10s))
        << keyCalls << " calls for the changed record, " << otherCalls << " for the other";
    EXPECT_EQ(keyMark, 1);
    EXPECT_EQ(mark(kKey), 1);
    EXPECT_GT(mAdmin.settingsVersion(kKey), versionBefore);
    EXPECT_GT(mAdmin.settingsVersion(kOther), versionBefore);

    const auto events = mAdmin.alarmEvents();
    ASSERT_EQ(events.size(), backupEvents.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].seq, logEnd - static_cast<std::int64_t>(events.size() - 1 - i));
        EXPECT_EQ(events[i].kind, backupEvents[i].kind);
    }
    EXPECT_EQ(mAdmin.channel(mAlarm)->value, qz::CValue(true));
    // Still a write-ahead-log store, though the backup is none.
    testsupport::rawSql(mStore.path(), "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(fileText(mStore.path()).substr(18, 2), std::string(2, '\x02'));
    flip(1);
    EXPECT_EQ(mAdmin.alarmEvents().back().seq, logEnd + 1);
}

// A backup of a store of schema version 3 is brought up to this library's on the way in.
TEST_F(StoreBackupTest, AnOlderBackupIsBroughtUpToThisSchema) {
    mAccessor.oob().set(kKey, marked(3));
    const std::string file = mStore.file("old.db");
    mAdmin.backup(file, false);
    for (const char* step :
         {"DROP TRIGGER alarm_channel_updated", "DROP TRIGGER alarm_events_bounded",
          "DROP TABLE alarm_events", "DROP TABLE test_starts", "PRAGMA user_version = 3"}) {
        testsupport::rawSql(file, step);
    }
    mAccessor.oob().set(kKey, marked(4));
    mAdmin.restore(file);
    EXPECT_EQ(mark(kKey), 3);
    EXPECT_EQ(testsupport::rawSqlCount(mStore.path(), "PRAGMA user_version"),
              cdsapi::kSchemaVersion);
    flip(1);
    EXPECT_EQ(mAdmin.alarmEvents().size(), 2U); // enabled, raised
}

// What is no backup of a store is refused with one line that says why, and the store is left
// exactly as it was.
TEST_F(StoreBackupTest, WhatIsNoBackupIsRefusedAndTheStoreIsUnchanged) {
    mAccessor.oob().set(kKey, marked(5));
    const std::string good = mStore.file("good.db");
    mAdmin.backup(good, false);
    const auto fromGood = [&](const std::string& sql) {
        return [this, good, sql](const std::string& file) {
            std::filesystem::copy_file(good, file);
            testsupport::rawSql(file, sql);
        };
    };
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"no file", [](const std::string&) {}, "No such file"},
        {"a folder", [](const std::string& file) { std::filesystem::create_directory(file); },
         "is not a file"},
        {"a text file",
         [](const std::string& file) { std::ofstream(file) << std::string(600, 'x'); },
         "not a database"},
        {"an empty file", [](const std::string& file) { std::ofstream{file}; },
         "a database without the store's tables"},
        {"another program's database",
         [](const std::string& file) { testsupport::rawSql(file, "CREATE TABLE notes (text)"); },
         "a database without the store's tables"},
        {"a table without a column", fromGood("ALTER TABLE channels DROP COLUMN changed_at"),
         "table channels has no column changed_at"},
        {"a newer schema", fromGood("PRAGMA user_version = 6"),
         "schema version 6, newer than this library's 5"},
        {"a damaged page",
         [&](const std::string& file) {
             std::filesystem::copy_file(good, file);
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             out.seekp(4096); // the header of the second page: a b-tree page of devices
             out << std::string(8, '\xff');
         },
         "damaged"},
    };
    const std::int64_t version = mAdmin.settingsVersion(kKey);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = mStore.file("case" + std::to_string(++n) + ".db");
        c.make(file);
        try {
            mAdmin.restore(file);
            ADD_FAILURE() << "restored";
        } catch (const cdsapi::CdsError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_NE(text.find("the store is unchanged"), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
        EXPECT_EQ(mAdmin.settingsVersion(kKey), version);
        EXPECT_EQ(mark(kKey), 5);
    }
}

// A process killed at any instant of its restores leaves one whole store, the one before or the
// one restored: the copy into the store commits as one transaction of its write-ahead log.
TEST_F(StoreBackupTest, ARestoreKilledAtAnyInstantLeavesOneWholeStore) {
    // Enough pages that a kill often lands inside the copy.
    constexpr int kKeys = 40;
    const auto fill = [&](int value) {
        qz::proto::toolkitStruct record = marked(value);
        for (int i = 0; i < 500; ++i) {
            record.mutable_schedule_service()->add_battery_test()->mutable_id()->set_value(i);
        }
        for (int key = 0; key < kKeys; ++key) {
            mAccessor.oob().set("PAD" + std::to_string(key), record);
        }
    };
    const std::string one = mStore.file("one.db");
    const std::string two = mStore.file("two.db");
    fill(1);
    mAdmin.backup(one, false);
    fill(2);
    mAdmin.backup(two, false);

    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::Process restorer(CDSAPI_TEST_WRITER, {"restore", one, two, "0"});
        const int target = 1 + std::uniform_int_distribution<int>(0, 4)(random);
        ASSERT_TRUE(restorer.waitForOut("restored " + std::to_string(target) + "\n", 30s))
            << restorer.err();
        restorer.signal(SIGKILL);
        ASSERT_TRUE(restorer.wait(10s));

        EXPECT_EQ(testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM"
                                                          " pragma_integrity_check WHERE"
                                                          " integrity_check = 'ok'"),
                  1);
        const int first = mark("PAD0");
        EXPECT_TRUE(first == 1 || first == 2) << first;
        for (int key = 1; key < kKeys; ++key) {
            ASSERT_EQ(mark("PAD" + std::to_string(key)), first) << "record " << key;
        }
    }
}

} // namespace
