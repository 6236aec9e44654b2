#pragma once

#include "cdsapi/Types.h"

#include <string>

struct sqlite3;

namespace cdsapi {

// How a SQLite handle of the library is opened. What every handle gets is not here: one thread
// at a time (no mutex of SQLite's own), extended result codes, and trusted_schema off (a view or
// trigger in the file runs no function that has side effects, whoever wrote it there).
struct SqliteOptions {
    enum class Access {
        // A file that exists, read and written: SQLite never creates it with its own mode, and
        // follows no link that someone put in its place (its folders are resolved first, see
        // sqlitePath: they are the administrator's choice).
        ReadWrite,
        // A file only read, as an immutable one: SQLite neither makes nor reads side files beside
        // it (a -wal or journal left there by whoever wrote it) and takes no lock.
        ImmutableReadOnly,
        // An empty database in memory, of this handle alone (the path is not looked at).
        Memory,
    };
    Access access = Access::ReadWrite;
    // False for a file whose schema is not the library's: its triggers and views do not run, and
    // SQLite's defensive mode is on.
    bool schemaRuns = true;
    // How long a statement waits for another connection's lock before it fails; 0 for a file
    // that no other connection uses.
    int busyTimeoutMs = 0;
    // The page cache in KiB; 0 for SQLite's default (2000 KiB).
    int cacheKiB = 0;
};

// A handle that could not be opened, with SQLite's (extended) result code: SQLITE_NOTADB for a
// file that is not a database.
class SqliteOpenError : public CdsError {
public:
    SqliteOpenError(const std::string& what, int code) : CdsError(what), mCode(code) {}
    int code() const { return mCode; }

private:
    int mCode;
};

// One SQLite handle, closed when it goes (or at close()). The owner finalizes its statements
// first.
class SqliteHandle {
public:
    SqliteHandle() = default;
    // Opens the database at `path` and sets it up as `options` say.
    // Throws SqliteOpenError ("<context>: <SQLite's text>") leaving no handle, or CdsError when a
    // folder on the path cannot be resolved.
    SqliteHandle(const std::string& path, const SqliteOptions& options, const std::string& context);
    ~SqliteHandle();
    SqliteHandle(SqliteHandle&& other) noexcept;
    SqliteHandle& operator=(SqliteHandle&& other) noexcept;
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;

    sqlite3* get() const { return mDb; }
    explicit operator bool() const { return mDb != nullptr; }
    // Closes the handle; nothing when there is none.
    void close();

private:
    sqlite3* mDb = nullptr;
};

} // namespace cdsapi
