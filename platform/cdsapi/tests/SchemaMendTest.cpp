// The store's schema is the library's: what another writer dropped, changed or added to the
// store's own objects is told once and put back at the next open, where that is safe.
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "SchemaCheck.h"
#include "TestHelpers.h"
#include "testsupport/FdCapture.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using cdsapi::test::marked;
using cdsapi::test::markOf;

constexpr const char* kKey = "KIV_POWER_MISC";

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

std::int64_t objects(const std::string& path) {
    return testsupport::rawSqlCount(path, "SELECT COUNT(*) FROM sqlite_schema");
}

// The schema an open compares with, read from the statements' text, is what SQLite makes of them
// in a new store, object for object; every object any version made is known to a restore.
TEST(SchemaMendTest, TheLibrarysSchemaIsWhatANewStoreHolds) {
    testsupport::TempStore store;
    { cdsapi::StoreAdmin admin(store.path()); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<cdsapi::SchemaObject> made = cdsapi::readSchema(db, "test");
    sqlite3_close(db);
    const auto text = [](const std::vector<cdsapi::SchemaObject>& objects, bool internal) {
        std::string all;
        for (const auto& o : objects) {
            if (internal || o.name.rfind("sqlite_", 0) != 0) {
                all += o.type + " " + o.name + " on " + o.table + ": " + o.sql + "\n";
            }
        }
        return all;
    };
    EXPECT_EQ(text(cdsapi::librarySchema(), true), text(made, false));
    const std::string ever = text(cdsapi::librarySchemaEver(), true);
    for (const auto& o : made) {
        EXPECT_NE(ever.find(o.type + " " + o.name + " on " + o.table + ": " + o.sql),
                  std::string::npos)
            << o.name;
    }
    EXPECT_NE(ever.find("trigger settings_outside_write on settings"), std::string::npos) << ever;
}

TEST(SchemaMendTest, WhatAnotherWriterChangedIsToldOnceAndMendedAtTheNextOpen) {
    struct Case {
        const char* what;
        const char* sql;
        const char* told;           // nullptr: nothing
        int objectsLeft;            // more than the library's schema, once mended
        bool lasting = false;       // not mended: told again at every open
        const char* kept = nullptr; // CDS_STORE_KEPT_TRIGGERS
    };
    const Case cases[] = {
        {"the alarm log's trigger dropped", "DROP TRIGGER alarm_channel_updated",
         "trigger \"alarm_channel_updated\" on channels made again (missing)", 0},
        {"the alarm log's trigger changed",
         "DROP TRIGGER alarm_channel_updated; CREATE TRIGGER alarm_channel_updated AFTER UPDATE"
         " ON channels BEGIN SELECT 1; END",
         "trigger \"alarm_channel_updated\" on channels made again (changed)", 0},
        {"a trigger that aborts every channel write",
         "CREATE TRIGGER stop BEFORE UPDATE ON channels BEGIN SELECT RAISE(ABORT, 'no'); END",
         "trigger \"stop\" on channels dropped (not the store's)", 0},
        {"a trigger that pins the settings",
         "CREATE TRIGGER pin BEFORE UPDATE ON settings BEGIN SELECT RAISE(IGNORE); END",
         "trigger \"pin\" on settings dropped (not the store's)", 0},
        {"an index on a store's table", "CREATE UNIQUE INDEX once ON settings (changed_at)",
         "index \"once\" on settings dropped (not the store's)", 0},
        {"the alarm log dropped", "DROP TABLE alarm_events",
         "table \"alarm_events\" made again, empty (missing)", 0},
        {"a column added to a store's table", "ALTER TABLE channels ADD COLUMN note TEXT",
         "table \"channels\" differs from the store's: left as it is", 0, true},
        {"another writer's table, view and trigger of its own",
         "CREATE TABLE notes (text); CREATE VIEW recent AS SELECT * FROM notes;"
         " CREATE TRIGGER noted AFTER INSERT ON notes BEGIN SELECT 1; END",
         nullptr, 3},
        {"a trigger kept on purpose",
         "CREATE TABLE writes (name); CREATE TRIGGER counted AFTER UPDATE ON channels"
         " BEGIN INSERT INTO writes VALUES (NEW.name); END",
         nullptr, 2, false, "other, counted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempStore store;
        std::int64_t made = 0;
        cdsapi::ChannelId alarm = 0;
        {
            cdsapi::StoreAdmin admin(store.path());
            const auto device = admin.ensureDevice(cdsapi::kNoParent, "Card", 20);
            alarm = admin.ensureChannel(device, "Alarm", qz::CValue(false));
            made = objects(store.path());
        }
        testsupport::rawSql(store.path(), c.sql);
        if (c.kept != nullptr) {
            setenv("CDS_STORE_KEPT_TRIGGERS", c.kept, 1); // NOLINT(concurrency-mt-unsafe)
        }
        {
            testsupport::FdCapture err(2);
            std::optional<cdsapi::StoreAdmin> admin(std::in_place, store.path());
            const std::string text = err.text();
            if (c.told != nullptr) {
                EXPECT_EQ(count(text, c.told), 1U) << text;
                EXPECT_EQ(count(text, "\n"), 1U) << text;
                EXPECT_NE(text.find("changed by another writer"), std::string::npos) << text;
            } else {
                EXPECT_EQ(text, "");
            }
            EXPECT_EQ(objects(store.path()), made + c.objectsLeft);

            // What the schema is for works again: a channel write is its alarm event, a
            // settings write sticks.
            cdsapi::CdsAccessor accessor("SchemaMendTest", true);
            accessor.inBand().setChannelAlarmEnabled(alarm, true);
            const std::int64_t last = admin->newestAlarmEventSeq();
            accessor.inBand().setChannelCValue(alarm, qz::CValue(true));
            const auto events = admin->alarmEvents(last);
            ASSERT_EQ(events.size(), 1U);
            EXPECT_EQ(events.front().kind, cdsapi::AlarmEvent::Raised);
            accessor.oob().set(kKey, marked(7));
            EXPECT_EQ(markOf(accessor.oob().get(kKey)), 7);
            admin.reset();
        }
        // Told once: the next open finds the schema mended (or a change it cannot mend, told
        // again by the process that opens it).
        testsupport::FdCapture err(2);
        { cdsapi::StoreAdmin again(store.path()); }
        const std::string text = err.text();
        EXPECT_EQ(text.empty(), !c.lasting) << text;
        unsetenv("CDS_STORE_KEPT_TRIGGERS"); // NOLINT(concurrency-mt-unsafe)
    }
}

} // namespace
