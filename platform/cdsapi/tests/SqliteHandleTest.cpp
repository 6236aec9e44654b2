// The library's SQLite handles: what each kind of handle is opened with, how an open fails, and
// that a handle closes when it goes.
#include "SqliteHandle.h"

#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace {

using cdsapi::SqliteHandle;
using cdsapi::SqliteOptions;
using Access = SqliteOptions::Access;

// The first column of the first row of `sql`; -1 when there is none.
std::int64_t scalar(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    const std::int64_t value =
        sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
    sqlite3_finalize(query);
    return value;
}

int dbConfig(sqlite3* db, int option) {
    int value = -1;
    sqlite3_db_config(db, option, -1, &value);
    return value;
}

class SqliteHandleTest : public ::testing::Test {
protected:
    testsupport::TempStore mTemp;
    const std::string mFile = mTemp.file("plain.db");

    void SetUp() override {
        testsupport::rawSql(mFile, "CREATE TABLE t (x UNIQUE); INSERT INTO t VALUES (1)");
    }
};

// Each kind of handle keeps its own settings beside what every handle gets: trusted_schema off
// and SQLite's extended result codes. One in memory is its own, whatever the path.
TEST_F(SqliteHandleTest, EachKindKeepsItsSettingsAndEveryOneDistrustsTheSchema) {
    struct Case {
        const char* name;
        SqliteOptions options;
        std::int64_t busyTimeout;
        std::int64_t cacheSize;
        int schemaRuns;
        int insert; // the code of a second row with the file's unique value
    };
    const Case cases[] = {
        {"the store's connection",
         {Access::ReadWrite, true, 5000, 64},
         5000,
         -64,
         1,
         SQLITE_CONSTRAINT_UNIQUE},
        {"the notification thread's reader",
         {Access::ReadWrite, true, 1000, 16},
         1000,
         -16,
         1,
         SQLITE_CONSTRAINT_UNIQUE},
        {"a backup being written",
         {Access::ReadWrite, true, 0, 0},
         0,
         -2000,
         1,
         SQLITE_CONSTRAINT_UNIQUE},
        {"a backup being read",
         {Access::ImmutableReadOnly, false, 0, 0},
         0,
         -2000,
         0,
         SQLITE_READONLY},
        {"the library's schema", {Access::Memory, true, 0, 0}, 0, -2000, 1, SQLITE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SqliteHandle handle(mFile, c.options, "test");
        sqlite3* db = handle.get();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(scalar(db, "PRAGMA trusted_schema"), 0);
        EXPECT_EQ(scalar(db, "PRAGMA busy_timeout"), c.busyTimeout);
        EXPECT_EQ(scalar(db, "PRAGMA cache_size"), c.cacheSize);
        EXPECT_EQ(dbConfig(db, SQLITE_DBCONFIG_ENABLE_TRIGGER), c.schemaRuns);
        EXPECT_EQ(dbConfig(db, SQLITE_DBCONFIG_ENABLE_VIEW), c.schemaRuns);
        EXPECT_EQ(dbConfig(db, SQLITE_DBCONFIG_DEFENSIVE), 1 - c.schemaRuns);
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), c.insert)
            << sqlite3_errmsg(db);
    }
}

// A failed open says what was opened and SQLite's reason, keeps SQLite's code for the caller to
// tell a file that is not a database, and leaves no handle. A link at the file's own name is
// never followed; links in the folders above are the administrator's and are, and an immutable
// file is found whatever its name holds.
TEST_F(SqliteHandleTest, AnOpenFailsWithItsContextAndCodeAndFollowsOnlyTheFoldersLinks) {
    std::ofstream(mTemp.file("settings.json")) << "{\"not\": \"a database\"}\n";
    std::filesystem::create_symlink(mFile, mTemp.file("link.db"));
    std::filesystem::create_directory_symlink(mTemp.dir(), mTemp.file("folder"));
    std::filesystem::copy_file(mFile, mTemp.file("odd?name%#.db"));
    struct Case {
        std::string path;
        SqliteOptions options;
        int code; // SQLITE_OK for an open that succeeds
        const char* message;
    };
    const Case cases[] = {
        {mTemp.file("missing.db"),
         {Access::ReadWrite, true, 5000, 64},
         SQLITE_CANTOPEN,
         "ctx: unable to open database file"},
        {mTemp.file("missing.db"),
         {Access::ImmutableReadOnly, false, 0, 0},
         SQLITE_CANTOPEN,
         "ctx: unable to open database file"},
        {mTemp.file("settings.json"),
         {Access::ReadWrite, true, 1000, 16},
         SQLITE_NOTADB,
         "ctx: file is not a database"},
        {mTemp.file("link.db"),
         {Access::ReadWrite, true, 0, 0},
         SQLITE_CANTOPEN,
         "ctx: unable to open database file"},
        {mTemp.file("folder/plain.db"), {Access::ReadWrite, true, 0, 16}, SQLITE_OK, ""},
        {mTemp.file("folder/odd?name%#.db"),
         {Access::ImmutableReadOnly, false, 0, 16},
         SQLITE_OK,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            const SqliteHandle handle(c.path, c.options, "ctx");
            EXPECT_EQ(c.code, SQLITE_OK) << "opened";
            EXPECT_EQ(scalar(handle.get(), "SELECT x FROM t"), 1);
        } catch (const cdsapi::SqliteOpenError& e) {
            EXPECT_EQ(e.code() & 0xff, c.code);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(mTemp.file("missing.db")));
}

// A handle closes when it goes or is replaced, and a moved one is the new owner's alone: the
// write lock that it held is free for another connection.
TEST_F(SqliteHandleTest, AHandleClosesWhenItGoesAndMovesWithItsOwner) {
    const SqliteOptions options{Access::ReadWrite, true, 0, 0};
    SqliteHandle first(mFile, options, "test");
    ASSERT_EQ(sqlite3_exec(first.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    SqliteHandle second(std::move(first));
    EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move): moved from on purpose
    EXPECT_TRUE(second);
    EXPECT_THROW(testsupport::rawSql(mFile, "PRAGMA busy_timeout = 0; INSERT INTO t VALUES (2)"),
                 std::runtime_error);
    second = SqliteHandle();
    EXPECT_FALSE(second);
    testsupport::rawSql(mFile, "INSERT INTO t VALUES (2)");
    second.close(); // nothing to close
    EXPECT_EQ(testsupport::rawSqlCount(mFile, "SELECT COUNT(*) FROM t"), 2);
}

} // namespace
