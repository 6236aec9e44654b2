#include "StoreCopy.h"

#include "Connection.h"
#include "Schema.h"
#include "cdsapi/Types.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cdsapi {
namespace {

// The copy beside the backup's path, until it is complete and renamed there.
constexpr const char* kPartSuffix = ".part-XXXXXX";
// A backup may hold the audit trail and the alarm log, whoever can read it: owner only.
constexpr mode_t kBackupMode = 0600;

std::string errnoText() {
    return std::generic_category().message(errno);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

Db openDb(const std::string& path, int flags, const std::string& context) {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Db db(raw);
    if (code != SQLITE_OK) {
        throw CdsError(context + ": " +
                       (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(code)));
    }
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

// The first column of each row of `sql`, as text.
std::vector<std::string> query(sqlite3* db, const std::string& sql, const std::string& context) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw CdsError(context + ": " + sqlite3_errmsg(db));
    }
    std::vector<std::string> rows;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        rows.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE) {
        throw CdsError(context + ": " + sqlite3_errmsg(db));
    }
    return rows;
}

std::int64_t queryInt(sqlite3* db, const std::string& sql, const std::string& context) {
    const auto rows = query(db, sql, context);
    return rows.empty() ? 0 : std::stoll(rows.front());
}

void exec(sqlite3* db, const char* sql, const std::string& context) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw CdsError(context + ": " + sqlite3_errmsg(db));
    }
}

// Copies the whole main database of `from` into that of `to` in one step: one read transaction
// on the source, one write transaction on the destination. In steps, a commit by another
// connection between two steps would make the copy start over, and under daemons that write
// every few seconds a copy in steps might never end; the store is small enough (a few hundred
// pages) for one step to take milliseconds, and in write-ahead-log mode the readers and writers
// of the source go on meanwhile. Returns SQLite's result code of the step.
int copyDatabase(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr) {
        return sqlite3_extended_errcode(to);
    }
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    return step == SQLITE_DONE ? finish : step;
}

void syncPath(const std::string& path, int flags, const std::string& context) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        const std::string reason = errnoText();
        if (fd >= 0) {
            close(fd);
        }
        throw CdsError(context + ": cannot sync \"" + path + "\": " + reason);
    }
    close(fd);
}

// Puts the finished copy at `file`: replacing a file there only with `replace`, else refusing
// one that appeared meanwhile (where the filesystem cannot rename without replacing, the check
// before the rename leaves a moment for a file to appear unseen).
void publish(const std::string& part, const std::string& file, bool replace,
             const std::string& context) {
    int done = -1;
    if (!replace) {
        done = renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
        if (done != 0 && errno == EEXIST) {
            throw CdsError(context + ": \"" + file + "\" exists already; nothing written");
        }
        if (done != 0 && errno != EINVAL && errno != ENOSYS) {
            throw CdsError(context + ": cannot rename the copy to \"" + file +
                           "\": " + errnoText());
        }
        struct stat info {};
        if (done != 0 && lstat(file.c_str(), &info) == 0) {
            throw CdsError(context + ": \"" + file + "\" exists already; nothing written");
        }
    }
    if (done != 0 && rename(part.c_str(), file.c_str()) != 0) {
        throw CdsError(context + ": cannot rename the copy to \"" + file + "\": " + errnoText());
    }
}

// Removes the unfinished copy with any side file SQLite left beside it.
class PartFile {
public:
    explicit PartFile(std::string path) : mPath(std::move(path)) {}
    ~PartFile() {
        if (!mKept) {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                unlink((mPath + suffix).c_str());
            }
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    const std::string& path() const { return mPath; }
    void keep() { mKept = true; }

private:
    std::string mPath;
    bool mKept = false;
};

// Why the database `db` (a backup's copy) is no store that this library can take, or empty.
std::string refusal(sqlite3* db, const std::string& context) {
    const auto integrity = query(db, "PRAGMA integrity_check(1)", context);
    if (integrity != std::vector<std::string>{"ok"}) {
        // The first problem, on one line: SQLite puts a heading line above it.
        std::string problem = integrity.empty() ? std::string("no answer") : integrity.front();
        const auto lastLine = problem.find_last_of('\n');
        return "damaged: " +
               (lastLine == std::string::npos ? problem : problem.substr(lastLine + 1));
    }
    const std::int64_t version = queryInt(db, "PRAGMA user_version", context);
    if (version > kSchemaVersion) {
        return "schema version " + std::to_string(version) + ", newer than this library's " +
               std::to_string(kSchemaVersion);
    }
    for (const SchemaTable& table : schemaTables()) {
        if (table.since > std::max<std::int64_t>(version, 1)) {
            continue;
        }
        const auto columns = query(
            db, std::string("SELECT name FROM pragma_table_info('") + table.name + "')", context);
        for (const char* column : table.columns) {
            if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
                return columns.empty() ? std::string("a database without the store's tables")
                                       : std::string("a database whose table ") + table.name +
                                             " has no column " + column;
            }
        }
    }
    return {};
}

} // namespace

void writeBackup(Connection& connection, const std::string& file, bool replace) {
    const std::string context = "backup: \"" + file + "\"";
    struct stat info {};
    if (!replace && lstat(file.c_str(), &info) == 0) {
        throw CdsError(context + " exists already; nothing written");
    }
    const std::string folder = parentOf(file);
    std::string name = file + kPartSuffix;
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw CdsError(context + ": cannot create a file in \"" + folder + "\": " + errnoText());
    }
    PartFile part(name);
    fchmod(fd, kBackupMode);
    close(fd);
    {
        Db copy = openDb(part.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, context);
        {
            auto lock = connection.lock();
            const int code = copyDatabase(connection.handle(), copy.get());
            if (code != SQLITE_OK) {
                throw CdsError(context + ": copying the store failed: " + sqlite3_errstr(code));
            }
        }
        // The copy says write-ahead log, as the store does; made a file that stands alone, which
        // a copy to a stick or a mail attachment does not separate from its log.
        const auto mode = query(copy.get(), "PRAGMA journal_mode = DELETE", context);
        if (mode != std::vector<std::string>{"delete"}) {
            throw CdsError(context + ": the copy keeps a write-ahead log");
        }
    }
    syncPath(part.path(), O_RDONLY, context);
    publish(part.path(), file, replace, context);
    part.keep();
    syncPath(folder, O_RDONLY | O_DIRECTORY, context);
}

void restoreBackup(Connection& connection, const std::string& file) {
    const std::string context = "restore: \"" + file + "\"";
    const std::string unchanged = "; the store is unchanged";
    // Read whole into memory and checked there: the store is only written once the backup is
    // known good, in one step, and the file itself is only read.
    Db copy = openDb(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, context);
    {
        struct stat info {};
        if (stat(file.c_str(), &info) != 0) {
            throw CdsError(context + ": " + errnoText() + unchanged);
        }
        if (!S_ISREG(info.st_mode)) {
            throw CdsError(context + " is not a file" + unchanged);
        }
        Db backup = openDb(file, SQLITE_OPEN_READONLY, context);
        const int code = copyDatabase(backup.get(), copy.get());
        if ((code & 0xff) == SQLITE_NOTADB) {
            throw CdsError(context + " is not a backup of a data store (not a database)" +
                           unchanged);
        }
        if (code != SQLITE_OK) {
            throw CdsError(context + " cannot be read: " + sqlite3_errstr(code) + unchanged);
        }
    }
    std::string why;
    try {
        why = refusal(copy.get(), context);
    } catch (const CdsError& e) {
        why = std::string("damaged: ") + e.what();
    }
    if (!why.empty()) {
        throw CdsError(context + " is not a backup of a data store (" + why + ")" + unchanged);
    }
    const std::int64_t found = queryInt(copy.get(), "PRAGMA user_version", context);
    exec(copy.get(), "BEGIN", context);
    for (const char* sql : schemaUpgrade(found)) {
        exec(copy.get(), sql, context);
    }
    // A new generation: the restored store's versions are numbers that the store held before
    // with other contents, and every subscriber of every process is told of every record.
    exec(copy.get(), "UPDATE store_meta SET generation = randomblob(16)", context);
    exec(copy.get(), "COMMIT", context);

    auto lock = connection.lock();
    sqlite3* live = connection.handle();
    const std::int64_t pageSize = queryInt(live, "PRAGMA page_size", context);
    const std::int64_t backupPageSize = queryInt(copy.get(), "PRAGMA page_size", context);
    if (pageSize != backupPageSize) {
        throw CdsError(context + " has pages of " + std::to_string(backupPageSize) +
                       " bytes, the store of " + std::to_string(pageSize) +
                       ": it cannot be copied into the running store" + unchanged);
    }
    // Versions go on from the store's counter, so that no record comes back at a version that
    // a reader of the store has seen with other contents (a conditional edit started before the
    // restore then finds its version gone).
    const std::int64_t changes =
        queryInt(live, "SELECT changes FROM store_meta WHERE id = 1", context);
    exec(copy.get(), "BEGIN", context);
    exec(copy.get(),
         ("UPDATE store_meta SET changes = MAX(changes, " + std::to_string(changes) + ")").c_str(),
         context);
    exec(copy.get(), "UPDATE settings SET value = value", context);
    // The restored alarm events are numbered to end where the store's log ends now: a follower
    // of the log (cardnotifyd, alarm log --follow) neither takes the backup's history for new
    // events nor finds its position past the log's end, and the events recorded after the
    // restore get numbers the log never had.
    const std::int64_t shift =
        queryInt(live, "SELECT COALESCE(MAX(seq), 0) FROM alarm_events", context) -
        queryInt(copy.get(), "SELECT COALESCE(MAX(seq), 0) FROM alarm_events", context);
    if (shift > 0) {
        // Through negative numbers, which no event has: a row moved up never meets another.
        exec(copy.get(), "UPDATE alarm_events SET seq = -seq", context);
        exec(copy.get(),
             ("UPDATE alarm_events SET seq = " + std::to_string(shift) + " - seq").c_str(),
             context);
    }
    exec(copy.get(), "COMMIT", context);
    // Into the live connection, as one transaction of the write-ahead log: the other
    // connections read the old store or the restored one, never a mix; a crash before the
    // commit leaves the old store.
    const int code = copyDatabase(copy.get(), live);
    if (code != SQLITE_OK) {
        throw CdsError(context + ": copying into the store failed: " + sqlite3_errstr(code) +
                       unchanged);
    }
    connection.markCommit();
}

} // namespace cdsapi
