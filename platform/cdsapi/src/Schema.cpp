#include "Schema.h"

#include <iterator>

namespace cdsapi {
namespace {

// Version 1 of the schema (its settings trigger is replaced in version 3).
constexpr const char* kSchemaV1[] = {
    "CREATE TABLE IF NOT EXISTS devices ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " uuid BLOB NOT NULL,"
    " UNIQUE (parent, name))",
    "CREATE TABLE IF NOT EXISTS channels ("
    " id INTEGER PRIMARY KEY,"
    " device INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " kind INTEGER NOT NULL DEFAULT 0,"
    " value,"
    " alarm_enabled INTEGER NOT NULL DEFAULT 0,"
    " changed_at INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (device, name))",
    "CREATE TABLE IF NOT EXISTS settings ("
    " key TEXT PRIMARY KEY,"
    " value BLOB NOT NULL,"
    " version INTEGER NOT NULL DEFAULT 1,"
    " changed_at INTEGER NOT NULL DEFAULT 0)",
    "CREATE TRIGGER IF NOT EXISTS settings_outside_write AFTER UPDATE OF value ON settings"
    " WHEN NEW.version = OLD.version"
    " BEGIN UPDATE settings SET version = OLD.version + 1 WHERE key = NEW.key; END",
    "CREATE TABLE IF NOT EXISTS audit ("
    " seq INTEGER PRIMARY KEY,"
    " time INTEGER NOT NULL,"
    " facility INTEGER NOT NULL,"
    " severity INTEGER NOT NULL,"
    " id INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " interface_name TEXT NOT NULL,"
    " interface_address TEXT NOT NULL,"
    " interface_user TEXT NOT NULL)",
};

// Version 3: every change of a settings row, by this library or by any other writer (the sqlite3
// shell, INSERT OR REPLACE, DELETE then INSERT), takes the next value of one store-wide counter
// as the row's version; a delete raises the counter too. The notification thread compares each
// subscription's version for inequality, so no change can hide behind an older number, and a
// store restored from a backup brings back versions that differ from the ones seen since. The
// generation is drawn once per store: a store from another history (a copy of another card's)
// is told apart even where its numbers happen to match.
constexpr const char* kSchemaV3[] = {
    "CREATE TABLE IF NOT EXISTS store_meta ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " changes INTEGER NOT NULL,"
    " generation BLOB NOT NULL)",
    "INSERT OR IGNORE INTO store_meta (id, changes, generation)"
    " SELECT 1, COALESCE(MAX(version), 0), randomblob(16) FROM settings",
    "DROP TRIGGER IF EXISTS settings_outside_write",
    "CREATE TRIGGER IF NOT EXISTS settings_inserted AFTER INSERT ON settings BEGIN"
    " UPDATE store_meta SET changes = changes + 1;"
    " UPDATE settings SET version = (SELECT changes FROM store_meta) WHERE key = NEW.key; END",
    "CREATE TRIGGER IF NOT EXISTS settings_updated AFTER UPDATE OF value ON settings BEGIN"
    " UPDATE store_meta SET changes = changes + 1;"
    " UPDATE settings SET version = (SELECT changes FROM store_meta) WHERE key = NEW.key; END",
    "CREATE TRIGGER IF NOT EXISTS settings_deleted AFTER DELETE ON settings BEGIN"
    " UPDATE store_meta SET changes = changes + 1; END",
};

// Version 4: while a channel's alarm handling is on, every change of its value, and every switch of
// the handling, is a row of alarm_events, written by triggers in the transaction that changes the
// channel: whoever writes (this library, cdsctl, the sqlite3 shell), the event and the value
// commit together or not at all. A write of the value the channel already holds is no event.
// The log keeps at least the newest kAlarmEventsKept (10,000) events: every 100th insert deletes
// those that fell out, a range of the primary key (no scan), so that an event costs the pages of
// its channel and of the log's last leaf, not a third one at the log's start each time. Only the
// oldest rows are ever deleted, so the next number (the largest plus one) is never handed out
// twice and a reader's position stays valid, without AUTOINCREMENT's own table to write.
// measure and threshold are left NULL by the triggers: the store does not know which channel
// holds an alarm's measure (room for the alarm daemon to fill in later).
constexpr const char* kSchemaV4[] = {
    "CREATE TABLE IF NOT EXISTS alarm_events ("
    " seq INTEGER PRIMARY KEY,"
    " time INTEGER NOT NULL,"
    " device INTEGER NOT NULL,"
    " channel TEXT NOT NULL,"
    " event TEXT NOT NULL," // raised, cleared, changed, enabled, disabled
    // The channel's value as in channels: after a change, before the update for a switch.
    " kind INTEGER NOT NULL,"
    " value,"
    " measure REAL,"
    " threshold REAL)",
    // One trigger, so that the order of two events from one update is fixed: the switch first
    // (with the value before the update), then the change of value if the handling ends up on.
    // A boolean (kind 1) is raised or cleared: an event when it is raised now and was not (a
    // channel without a value, or of another kind, was not), or the other way round; its first
    // value false, written when a daemon sets the channel up, is no event. Any other value is
    // recorded as changed, with it.
    "CREATE TRIGGER IF NOT EXISTS alarm_channel_updated"
    " AFTER UPDATE OF kind, value, alarm_enabled ON channels"
    " WHEN (NEW.alarm_enabled != 0) IS NOT (OLD.alarm_enabled != 0)"
    " OR (NEW.alarm_enabled != 0 AND (NEW.kind IS NOT OLD.kind OR NEW.value IS NOT OLD.value))"
    " BEGIN"
    " INSERT INTO alarm_events (time, device, channel, event, kind, value)"
    " SELECT CAST(strftime('%s', 'now') AS INTEGER), NEW.device, NEW.name,"
    " CASE WHEN NEW.alarm_enabled != 0 THEN 'enabled' ELSE 'disabled' END, OLD.kind, OLD.value"
    " WHERE (NEW.alarm_enabled != 0) IS NOT (OLD.alarm_enabled != 0);"
    " INSERT INTO alarm_events (time, device, channel, event, kind, value)"
    " SELECT CAST(strftime('%s', 'now') AS INTEGER), NEW.device, NEW.name,"
    " CASE WHEN NEW.kind != 1 THEN 'changed' WHEN NEW.value != 0 THEN 'raised' ELSE 'cleared'"
    " END, NEW.kind, NEW.value"
    " WHERE NEW.alarm_enabled != 0 AND CASE WHEN NEW.kind = 1"
    " THEN (NEW.value != 0) IS NOT (OLD.kind = 1 AND OLD.value IS NOT NULL AND OLD.value != 0)"
    " ELSE NEW.kind IS NOT OLD.kind OR NEW.value IS NOT OLD.value END;"
    " END",
    // 10000 is kAlarmEventsKept (cdsapi/StoreAdmin.h).
    ("CREATE TRIGGER IF NOT EXISTS alarm_events_bounded AFTER INSERT ON alarm_events"
     " WHEN NEW.seq % 100 = 0 BEGIN DELETE FROM alarm_events WHERE seq <= NEW.seq - 10000; END"),
};

// Version 5: the record of the schedules' test starts, one row per occurrence started (the
// schedule's id in its settings record, its start time, when the test started), written in the
// transaction that starts the test and read in the one that would start it again. A restore
// brings back the schedules as a backup holds them, perhaps from before a start; this record
// stays the live store's, so that an occurrence that started is never started again. Bounded as
// the alarm log is, to the newest kTestStartsKept rows: a start is needed only while its
// occurrence's due window lasts.
constexpr const char* kSchemaV5[] = {
    "CREATE TABLE IF NOT EXISTS test_starts ("
    " seq INTEGER PRIMARY KEY,"
    " schedule INTEGER NOT NULL,"
    " due INTEGER NOT NULL,"
    " time INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS test_starts_occurrence ON test_starts (schedule, due)",
    // 2000 is kTestStartsKept (cdsapi/JointWrite.h).
    ("CREATE TRIGGER IF NOT EXISTS test_starts_bounded AFTER INSERT ON test_starts"
     " WHEN NEW.seq % 100 = 0 BEGIN DELETE FROM test_starts WHERE seq <= NEW.seq - 2000; END"),
};

} // namespace

std::vector<const char*> schemaUpgrade(std::int64_t found) {
    std::vector<const char*> statements;
    if (found == 0) {
        statements.insert(statements.end(), std::begin(kSchemaV1), std::end(kSchemaV1));
    }
    if (found < 3) {
        statements.insert(statements.end(), std::begin(kSchemaV3), std::end(kSchemaV3));
    }
    if (found < 4) {
        statements.insert(statements.end(), std::begin(kSchemaV4), std::end(kSchemaV4));
    }
    if (found < 5) {
        statements.insert(statements.end(), std::begin(kSchemaV5), std::end(kSchemaV5));
    }
    if (found < kSchemaVersion) {
        // Older rows are valid rows of this version; the number keeps older libraries, which
        // would read a NaN blob as 0, raise versions their own way, not know that alarm flags
        // are logged and start tests without recording them, away from the store.
        statements.push_back("PRAGMA user_version = 5");
    }
    return statements;
}

const std::vector<SchemaTable>& schemaTables() {
    static const std::vector<SchemaTable> kTables = {
        {"devices", 1, {"id", "parent", "name", "uuid"}},
        {"channels", 1, {"id", "device", "name", "kind", "value", "alarm_enabled", "changed_at"}},
        {"settings", 1, {"key", "value", "version", "changed_at"}},
        {"audit",
         1,
         {"seq", "time", "facility", "severity", "id", "text", "source", "interface_name",
          "interface_address", "interface_user"},
         true},
        // The change counter counts the store's changes: a restore never winds it back, so that
        // no settings version comes back with other contents (its generation is drawn anew).
        {"store_meta", 3, {"id", "changes", "generation"}, true},
        {"alarm_events",
         4,
         {"seq", "time", "device", "channel", "event", "kind", "value", "measure", "threshold"},
         true},
        {"test_starts", 5, {"seq", "schedule", "due", "time"}, true},
    };
    return kTables;
}

} // namespace cdsapi
