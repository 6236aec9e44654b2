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
#include <sqlite3.h>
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

// The schema of the store at `path`: "type name: sql" a line, by name.
std::string schemaText(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_schema"
                       " ORDER BY name",
                       -1, &query, nullptr);
    std::string text;
    while (sqlite3_step(query) == SQLITE_ROW) {
        text += reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        text += '\n';
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return text;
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

// The folder of a backup is the operator's choice, as the store's is: one reached through a link
// (a backup folder on a data partition) takes the backup, and gives it back, as a plain one does.
// Only the backup's own file is never written through a link.
TEST_F(StoreBackupTest, ABackupGoesThroughALinkedFolderAndComesBackFromIt) {
    const std::string real = mStore.file("real");
    const std::string linked = mStore.file("linked");
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, linked);
    mAccessor.oob().set(kKey, marked(3));
    mAdmin.backup(linked + "/backup.db", false);
    EXPECT_EQ(testsupport::rawSqlCount(real + "/backup.db", "PRAGMA user_version"),
              cdsapi::kSchemaVersion);
    mAccessor.oob().set(kKey, marked(4));
    mAdmin.restore(linked + "/backup.db");
    EXPECT_EQ(mark(kKey), 3);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(real)) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"backup.db"});
}

// Every subscriber hears of every record, an unchanged one too, and reads the backup's contents;
// no record comes back at a version it had since. The channels are the backup's; the alarm log
// is the store's, with the flip that the restore made of the alarm logged after its last event.
TEST_F(StoreBackupTest, ARestoreBringsTheBackupBackAndIsToldToEverySubscriber) {
    mAccessor.oob().set(kKey, marked(1));
    mAccessor.oob().set(kOther, marked(1));
    flip(3); // enabled, raised, cleared, raised
    const std::string file = mStore.file("backup.db");
    mAdmin.backup(file, false);
    mAccessor.oob().set(kKey, marked(2));
    mAccessor.oob().set("KIV_NEW", marked(2)); // not in the backup: gone with the restore
    flip(5);                                   // ends cleared
    testsupport::rawSql(mStore.path(),
                        "CREATE TABLE generation AS SELECT generation FROM store_meta");
    const auto liveEvents = mAdmin.alarmEvents();
    const std::int64_t logEnd = liveEvents.back().seq;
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
    EXPECT_EQ(mAdmin.settingsBytes("KIV_NEW"), std::nullopt);
    EXPECT_EQ(testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM store_meta JOIN"
                                                      " generation USING (generation)"),
              0);

    EXPECT_EQ(mAdmin.channel(mAlarm)->value, qz::CValue(true));
    const auto events = mAdmin.alarmEvents();
    ASSERT_EQ(events.size(), liveEvents.size() + 1);
    for (std::size_t i = 0; i < liveEvents.size(); ++i) {
        EXPECT_EQ(events[i].seq, liveEvents[i].seq);
        EXPECT_EQ(events[i].kind, liveEvents[i].kind);
    }
    EXPECT_EQ(events.back().seq, logEnd + 1);
    EXPECT_EQ(events.back().kind, cdsapi::AlarmEvent::Raised);
    // Still a write-ahead-log store, though the backup is none.
    testsupport::rawSql(mStore.path(), "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(fileText(mStore.path()).substr(18, 2), std::string(2, '\x02'));
    flip(1);
    EXPECT_EQ(mAdmin.alarmEvents().back().seq, logEnd + 2);
}

// The alarm log and the audit trail are the card's history: a restore keeps the store's, makes
// no number mean something else and sends nothing again, whatever the backup's history holds (a
// longer log, another card's records). An alarm state that the restore changes is an event of
// its own, numbered after the store's last; one it leaves as it is is none.
TEST_F(StoreBackupTest, ARestoreKeepsTheStoresHistoryAndLogsTheAlarmsItChanges) {
    const auto audit = [&](const std::string& text) {
        cdsapi::AuditRecord record;
        record.text = text;
        record.source = "StoreBackupTest";
        mAdmin.appendAudit(record);
    };
    const cdsapi::ChannelId quiet = mAdmin.ensureChannel(mDevice, "Quiet", qz::CValue(false));
    mAccessor.inBand().setChannelAlarmEnabled(quiet, true);
    audit("before the backup");
    flip(1); // enabled, raised
    const std::string file = mStore.file("backup.db");
    mAdmin.backup(file, false);
    // The backup's history is another card's, longer than this store's.
    testsupport::rawSql(file, "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n"
                              " WHERE i < 350) INSERT INTO alarm_events (seq, time, device,"
                              " channel, event, kind, value) SELECT i, 0, 20, 'Alarm',"
                              " 'raised', 1, 1 FROM n;"
                              " INSERT INTO audit SELECT seq + 1000, time, facility, severity,"
                              " id, 'from the backup', source, interface_name, interface_address,"
                              " interface_user FROM audit");
    flip(1); // cleared
    audit("after the backup");
    const auto eventsBefore = mAdmin.alarmEvents();
    const auto auditBefore = mAdmin.audit();

    mAdmin.restore(file);
    const auto events = mAdmin.alarmEvents();
    ASSERT_EQ(events.size(), eventsBefore.size() + 1);
    for (std::size_t i = 0; i < eventsBefore.size(); ++i) {
        EXPECT_EQ(events[i].seq, eventsBefore[i].seq);
        EXPECT_EQ(events[i].kind, eventsBefore[i].kind);
        EXPECT_EQ(events[i].channel, eventsBefore[i].channel);
    }
    EXPECT_EQ(events.back().seq, eventsBefore.back().seq + 1);
    EXPECT_EQ(events.back().kind, cdsapi::AlarmEvent::Raised);
    EXPECT_EQ(events.back().channel, "Alarm");
    const auto auditAfter = mAdmin.audit();
    ASSERT_EQ(auditAfter.size(), auditBefore.size());
    EXPECT_EQ(auditAfter.back().text, "after the backup");

    // Restored again: nothing changes state, so nothing is logged.
    mAdmin.restore(file);
    EXPECT_EQ(mAdmin.newestAlarmEventSeq(), events.back().seq);
}
// Channels numbered otherwise in the store than in the backup (one removed and made again, two
// names swapped) are the backup's after the restore: a row is matched by its key and its
// names, never updated into a name that another row holds.
TEST_F(StoreBackupTest, ChannelsNumberedOtherwiseSinceTheBackupAreTheBackups) {
    mAdmin.ensureChannel(mDevice, "B", qz::CValue(false));
    mAdmin.ensureChannel(mDevice, "C", qz::CValue(false));
    const std::string file = mStore.file("backup.db");
    mAdmin.backup(file, false);
    const auto names = [this] {
        std::vector<std::string> found;
        for (const auto& channel : mAdmin.channels()) {
            found.push_back(std::to_string(channel.id) + " " + channel.name);
        }
        return found;
    };
    const auto backedUp = names();
    testsupport::rawSql(mStore.path(), "UPDATE channels SET name = 'swap' WHERE name = 'Alarm';"
                                       " UPDATE channels SET name = 'Alarm' WHERE name = 'B';"
                                       " UPDATE channels SET name = 'B' WHERE name = 'swap';"
                                       " UPDATE channels SET id = 90 WHERE name = 'C'");
    ASSERT_NE(names(), backedUp);
    mAdmin.restore(file);
    EXPECT_EQ(names(), backedUp);
}

// The backup is read as its file stands: a write-ahead log beside it (another program's,
// holding a trigger that aborts channel writes) is neither read nor made.
TEST_F(StoreBackupTest, ABackupIsReadAsItsFileStandsNotThroughALogBesideIt) {
    mAccessor.oob().set(kKey, marked(6));
    const std::string file = mStore.file("backup.db");
    mAdmin.backup(file, false);
    mAccessor.oob().set(kKey, marked(5));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA journal_mode = WAL; CREATE TRIGGER stop BEFORE UPDATE ON"
                           " channels BEGIN SELECT RAISE(ABORT, 'no'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0U);
    mAdmin.restore(file);
    sqlite3_close(other);
    EXPECT_EQ(mark(kKey), 6);
    flip(1);
    EXPECT_EQ(mAdmin.alarmEvents().back().kind, cdsapi::AlarmEvent::Raised);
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
        return [good, sql](const std::string& file) {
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

// A backup made hostile in its schema or rows: whatever it holds, the store keeps the library's
// schema, and what a user sees stays true: a channel write is logged as its alarm event, a
// settings write sticks, the store stays small. A backup with anything that is not the store's
// is refused, saying what; one that only lacks something of the store's gives its rows.
TEST_F(StoreBackupTest, AHostileBackupIsRefusedOrGivesOnlyItsRows) {
    mAccessor.oob().set(kKey, marked(6));
    const cdsapi::ChannelId temperature =
        mAdmin.ensureChannel(mDevice, "Temperature", qz::CValue(40.0F));
    const std::string good = mStore.file("good.db");
    mAdmin.backup(good, false);
    mAccessor.oob().set(kKey, marked(5));
    const std::string reference = mStore.file("reference.db");
    { cdsapi::StoreAdmin fresh(reference); }
    const std::string schema = schemaText(reference);
    ASSERT_EQ(schemaText(mStore.path()), schema);

    struct Case {
        const char* what;
        const char* sql;     // run on a copy of the good backup
        const char* refusal; // nullptr: restored
    };
    const Case cases[] = {
        {"a trigger that aborts every channel write",
         "CREATE TRIGGER stop BEFORE UPDATE ON channels BEGIN SELECT RAISE(ABORT, 'no'); END",
         "trigger \"stop\" on channels is not the store's"},
        {"the alarm log's trigger dropped", "DROP TRIGGER alarm_channel_updated", nullptr},
        {"a trigger that pins the settings",
         "CREATE TRIGGER pin BEFORE UPDATE ON settings BEGIN SELECT RAISE(IGNORE); END",
         "trigger \"pin\" on settings is not the store's"},
        {"the settings trigger replaced by one that pins them",
         "DROP TRIGGER settings_updated; CREATE TRIGGER settings_updated BEFORE UPDATE ON"
         " settings BEGIN SELECT RAISE(IGNORE); END",
         "trigger \"settings_updated\" on settings is not the store's"},
        {"a trigger that forges a raise at every temperature write",
         "CREATE TRIGGER forge AFTER UPDATE OF value ON channels WHEN NEW.name = 'Temperature'"
         " BEGIN INSERT INTO alarm_events (time, device, channel, event, kind, value)"
         " VALUES (0, NEW.device, 'Alarm', 'raised', 1, 1); END",
         "trigger \"forge\" on channels is not the store's"},
        {"an extra view", "CREATE VIEW everything AS SELECT * FROM settings",
         "view \"everything\" is not the store's"},
        {"an extra table",
         "CREATE TABLE junk (data BLOB); INSERT INTO junk VALUES (zeroblob(2000000))",
         "table \"junk\" is not the store's"},
        {"a view in place of a table",
         "DROP TABLE settings; CREATE VIEW settings (key, value, version, changed_at) AS"
         " SELECT 'KIV_POWER_MISC', x'00', 1, 0",
         "view \"settings\" is not the store's"},
        {"an extra index", "CREATE INDEX slow ON channels (value)",
         "index \"slow\" on channels is not the store's"},
        {"a settings record over the limit",
         "UPDATE settings SET value = zeroblob(262145) WHERE key = 'KIV_SCHEDULE_SERVICE'",
         "settings row KIV_SCHEDULE_SERVICE: value holds 262145 bytes, not 0 to 262144"},
        {"a channel value of another kind",
         "UPDATE channels SET value = 'abc' WHERE name = 'Alarm'", "value is text, not an integer"},
        {"an alarm flag out of its range", "UPDATE channels SET alarm_enabled = 7",
         "alarm_enabled is 7, not from 0 to 1"},
        {"a device name that is no text", "UPDATE devices SET name = x'41'",
         "name is a blob, not text"},
        {"a change counter wound back", "UPDATE store_meta SET changes = 0", nullptr},
        {"a settings record at the limit",
         "INSERT INTO settings (key, value) VALUES ('PAD', zeroblob(262144))", nullptr},
        {"a boolean of 2", "UPDATE channels SET value = 2 WHERE name = 'Alarm'",
         "value is 2, not from 0 to 1"},
        {"a float of eight bytes",
         "UPDATE channels SET value = x'0000000000000000' WHERE name = 'Temperature'",
         "value is a blob, not a float"},
        {"a settings record held twice",
         "CREATE TABLE held AS SELECT * FROM settings; DROP TABLE settings;"
         " CREATE TABLE settings (key, value, version, changed_at);"
         " INSERT INTO settings SELECT * FROM held; INSERT INTO settings SELECT * FROM held"
         " WHERE key = 'KIV_SCHEDULE_SERVICE'; DROP TABLE held",
         "settings holds row KIV_SCHEDULE_SERVICE twice"},
    };
    int n = 0;
    std::int64_t highest = mAdmin.settingsVersion(kKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = mStore.file("hostile" + std::to_string(++n) + ".db");
        std::filesystem::copy_file(good, file);
        testsupport::rawSql(file, c.sql);
        const std::int64_t version = mAdmin.settingsVersion(kKey);
        try {
            mAdmin.restore(file);
            EXPECT_EQ(c.refusal, nullptr) << "restored";
            EXPECT_EQ(mark(kKey), 6);
            EXPECT_GT(mAdmin.settingsVersion(kKey), version);
        } catch (const cdsapi::CdsError& e) {
            const std::string text = e.what();
            ASSERT_NE(c.refusal, nullptr) << text;
            EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
            EXPECT_NE(text.find("the store is unchanged"), std::string::npos) << text;
            EXPECT_EQ(mark(kKey), 5);
            EXPECT_EQ(mAdmin.settingsVersion(kKey), version);
        }
        EXPECT_EQ(schemaText(mStore.path()), schema);
        // A channel write is logged as its event, and no other is.
        const std::int64_t last = mAdmin.newestAlarmEventSeq();
        mAccessor.inBand().setChannelCValue(temperature, qz::CValue(50.0F + static_cast<float>(n)));
        flip(1);
        const auto events = mAdmin.alarmEvents(last);
        ASSERT_FALSE(events.empty());
        const bool raised = mAdmin.channel(mAlarm)->value.as_bool();
        EXPECT_EQ(events.back().seq, mAdmin.newestAlarmEventSeq());
        EXPECT_EQ(events.back().kind,
                  raised ? cdsapi::AlarmEvent::Raised : cdsapi::AlarmEvent::Cleared);
        for (const auto& event : events) {
            EXPECT_TRUE(event.kind == cdsapi::AlarmEvent::Enabled || event.seq == events.back().seq)
                << cdsapi::alarmEventName(event.kind) << " " << event.seq;
        }
        // A settings write sticks, at a version the store never had.
        mAccessor.oob().set(kOther, marked(100 + n));
        EXPECT_EQ(mark(kOther), 100 + n);
        EXPECT_GT(mAdmin.settingsVersion(kOther), highest);
        highest = mAdmin.settingsVersion(kOther);
        mAccessor.oob().set(kKey, marked(5));
        testsupport::rawSql(mStore.path(), "PRAGMA wal_checkpoint(TRUNCATE)");
        EXPECT_LT(std::filesystem::file_size(mStore.path()), 512U * 1024U);
        std::filesystem::remove(file);
    }
}

// A file far larger than a store's backup is refused before it is read; one at the limit is read.
TEST_F(StoreBackupTest, AnAbsurdlyLargeFileIsRefusedUnread) {
    const std::string file = mStore.file("huge.db");
    mAccessor.oob().set(kKey, marked(6));
    mAdmin.backup(file, false);
    mAccessor.oob().set(kKey, marked(5));
    std::filesystem::resize_file(file, cdsapi::kMaxBackupBytes); // sparse: no disk taken
    mAdmin.restore(file);
    EXPECT_EQ(mark(kKey), 6);
    mAccessor.oob().set(kKey, marked(5));
    std::filesystem::resize_file(file, cdsapi::kMaxBackupBytes + 1);
    try {
        mAdmin.restore(file);
        ADD_FAILURE() << "restored";
    } catch (const cdsapi::CdsError& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(cdsapi::kMaxBackupBytes + 1) +
                                             " bytes, more than the " +
                                             std::to_string(cdsapi::kMaxBackupBytes)),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(mark(kKey), 5);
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
