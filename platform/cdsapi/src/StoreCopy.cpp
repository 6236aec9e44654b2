#include "StoreCopy.h"

#include "BackupRows.h"
#include "Connection.h"
#include "Schema.h"
#include "SchemaCheck.h"
#include "SqliteHandle.h"
#include "cdsapi/StoreAdmin.h"
#include "cdsapi/Types.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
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

// The copy being written: a file of this process alone, which SQLite's default cache serves.
constexpr SqliteOptions kCopyHandle{SqliteOptions::Access::ReadWrite, /*schemaRuns=*/true,
                                    /*busyTimeoutMs=*/0, /*cacheKiB=*/0};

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

// The backup's file, opened to be read only: as an immutable file, so that SQLite neither makes
// nor reads side files beside it (a -wal or journal left there by whoever wrote it), with
// triggers and views off. Its schema runs nothing: its rows are read with plain SELECTs of the
// store's own columns.
constexpr SqliteOptions kBackupHandle{SqliteOptions::Access::ImmutableReadOnly,
                                      /*schemaRuns=*/false, /*busyTimeoutMs=*/0, /*cacheKiB=*/0};

// What a restore takes from a backup: the rows of the store's tables that are not history.
struct BackupContents {
    std::vector<std::pair<const SchemaTable*, std::vector<BackupRow>>> tables;
};

// Reads and checks the backup open on `db`; throws BackupRefused with the reason a store of this
// library cannot take it.
BackupContents readBackup(sqlite3* db, const std::string& context) {
    const auto integrity = query(db, "PRAGMA integrity_check(1)", context);
    if (integrity != std::vector<std::string>{"ok"}) {
        // The first problem, on one line: SQLite puts a heading line above it.
        std::string problem = integrity.empty() ? std::string("no answer") : integrity.front();
        const auto lastLine = problem.find_last_of('\n');
        throw BackupRefused(
            "damaged: " + (lastLine == std::string::npos ? problem : problem.substr(lastLine + 1)));
    }
    const std::int64_t version = queryInt(db, "PRAGMA user_version", context);
    if (version > kSchemaVersion) {
        throw BackupRefused("schema version " + std::to_string(version) +
                            ", newer than this library's " + std::to_string(kSchemaVersion));
    }
    // A table that the backup's version has: a store before version 1 had the tables of 1.
    const auto held = [version](const SchemaTable& table) {
        return table.since <= std::max<std::int64_t>(version, 1);
    };
    for (const SchemaTable& table : schemaTables()) {
        if (!held(table)) {
            continue;
        }
        const auto columns = query(
            db, std::string("SELECT name FROM pragma_table_info('") + table.name + "')", context);
        for (const char* column : table.columns) {
            if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
                throw BackupRefused(columns.empty()
                                        ? std::string("a database without the store's tables")
                                        : std::string("a database whose table ") + table.name +
                                              " has no column " + column);
            }
        }
    }
    if (const std::string foreign = foreignObject(readSchema(db, context), librarySchemaEver());
        !foreign.empty()) {
        throw BackupRefused(foreign);
    }
    BackupContents contents;
    for (const SchemaTable& table : schemaTables()) {
        if (held(table) && !table.history) {
            contents.tables.emplace_back(&table, readBackupRows(db, table));
        }
    }
    return contents;
}

// The column sets of the UNIQUE constraints of the store's `table` other than its primary key,
// from the store's own schema.
std::vector<std::vector<std::string>> uniqueColumns(Connection& connection, const char* table,
                                                    const std::string& context) {
    std::vector<std::string> indexes;
    {
        Statement list = connection.statement(
            "SELECT name FROM pragma_index_list(?1) WHERE \"unique\" AND origin != 'pk'", context);
        list.bindText(1, table);
        while (list.step()) {
            indexes.push_back(list.columnText(0));
        }
    }
    std::vector<std::vector<std::string>> sets;
    for (const std::string& index : indexes) {
        Statement info =
            connection.statement("SELECT name FROM pragma_index_info(?1) ORDER BY seqno", context);
        info.bindText(1, index);
        sets.emplace_back();
        while (info.step()) {
            sets.back().push_back(info.columnText(0));
        }
    }
    return sets;
}

std::string quotedName(const std::string& name) {
    return "\"" + name + "\"";
}

// Makes the store's `table` hold the backup's `rows`. A row whose primary key and unique
// columns the store has already is updated in place, so that the store's triggers see the
// change as any other write (a channel's alarm flag that the restore flips is an alarm event,
// a settings record gets a new version); the others are inserted, and the store's rows that
// the backup has not (or that hold a unique key of the backup's under another primary key) are
// deleted. The caller holds the lock and a transaction.
void takeRows(Connection& connection, const SchemaTable& table, const std::vector<BackupRow>& rows,
              const std::string& context) {
    const std::vector<std::string> columns(table.columns.begin(), table.columns.end());
    const std::string name = quotedName(table.name);
    const std::string key = quotedName(columns.front());
    const auto index = [&](const std::string& column) {
        return static_cast<int>(std::find(columns.begin(), columns.end(), column) -
                                columns.begin()) +
               1;
    };
    std::set<std::string> keys;
    for (const BackupRow& row : rows) {
        keys.insert(cellText(row.front()));
    }
    std::vector<std::string> gone;
    {
        Statement all = connection.statement("SELECT " + key + " FROM " + name, context);
        while (all.step()) {
            if (keys.count(all.columnText(0)) == 0) {
                gone.push_back(all.columnText(0));
            }
        }
    }
    for (const std::string& row : gone) {
        connection.statement("DELETE FROM " + name + " WHERE " + key + " = ?1", context)
            .bindText(1, row)
            .run();
    }
    // One statement per unique constraint: deletes the store's row that holds this row's key
    // or its unique columns, but not both.
    std::vector<std::pair<std::string, std::vector<int>>> clashes;
    for (const auto& unique : uniqueColumns(connection, table.name, context)) {
        std::string same;
        std::vector<int> bound{1};
        for (const std::string& column : unique) {
            const int at = index(column);
            if (at > static_cast<int>(columns.size())) {
                throw CdsError(context + ": the store's table " + table.name + " holds " + column +
                               ", a unique column this library does not know");
            }
            same +=
                (same.empty() ? "" : " AND ") + quotedName(column) + " IS ?" + std::to_string(at);
            bound.push_back(at);
        }
        clashes.emplace_back("DELETE FROM " + name + " WHERE (" + key + " = ?1) IS NOT (" + same +
                                 ") AND (" + key + " = ?1 OR (" + same + "))",
                             bound);
    }
    std::string update = "UPDATE " + name + " SET ";
    std::string insert = "INSERT INTO " + name + " (";
    std::string values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string at = "?" + std::to_string(i + 1);
        if (i > 0) {
            update += (i > 1 ? ", " : "") + quotedName(columns[i]) + " = " + at;
        }
        insert += (i > 0 ? ", " : "") + quotedName(columns[i]);
        values += (i > 0 ? ", " : "") + at;
    }
    update += " WHERE " + key + " = ?1";
    insert += ") VALUES (" + values + ")";
    for (const BackupRow& row : rows) {
        for (const auto& clash : clashes) {
            Statement remove = connection.statement(clash.first, context);
            for (int at : clash.second) {
                remove.bindCopy(at, row[static_cast<std::size_t>(at - 1)].get());
            }
            remove.run();
        }
        const auto bindAll = [&row](Statement& statement) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                statement.bindCopy(static_cast<int>(i + 1), row[i].get());
            }
        };
        bool updated = false;
        if (columns.size() > 1) {
            Statement change = connection.statement(update, context);
            bindAll(change);
            change.run();
            updated = sqlite3_changes(connection.handle()) > 0;
        }
        if (!updated) {
            Statement add = connection.statement(insert, context);
            bindAll(add);
            add.run();
        }
    }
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
        const SqliteHandle copy(part.path(), kCopyHandle, context);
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
    const auto refusal = [&](const std::string& why) {
        return CdsError(context + " is not a backup of a data store (" + why + ")" + unchanged);
    };
    // Read and checked whole before the store is written, and only read: the store takes the
    // backup's rows into its own schema, in one transaction, once they are known good.
    BackupContents contents;
    {
        struct stat info {};
        if (stat(file.c_str(), &info) != 0) {
            throw CdsError(context + ": " + errnoText() + unchanged);
        }
        if (!S_ISREG(info.st_mode)) {
            throw CdsError(context + " is not a file" + unchanged);
        }
        if (info.st_size > kMaxBackupBytes) {
            throw refusal(std::to_string(info.st_size) + " bytes, more than the " +
                          std::to_string(kMaxBackupBytes) + " of a store's backup");
        }
        const SqliteHandle backup(file, kBackupHandle, context);
        try {
            contents = readBackup(backup.get(), context);
        } catch (const BackupRefused& e) {
            throw refusal(e.what());
        } catch (const CdsError& e) {
            if ((sqlite3_extended_errcode(backup.get()) & 0xff) == SQLITE_NOTADB) {
                throw refusal("not a database");
            }
            throw refusal(std::string("damaged: ") + e.what());
        }
    }
    // The history tables (the alarm log, the audit trail, the change counter) stay as the store
    // holds them: a number a reader has seen keeps its meaning, nothing delivered comes back as
    // new, and the alarm flags that the restore changes are logged by the store's own trigger in
    // this transaction. Every settings record gets a new version from the store's counter, and
    // the store a new generation: every subscriber of every process is told of every record.
    auto lock = connection.lock();
    Transaction transaction(connection, context);
    try {
        for (const auto& [table, rows] : contents.tables) {
            takeRows(connection, *table, rows, context);
        }
        connection.statement("UPDATE store_meta SET generation = randomblob(16)", context).run();
    } catch (const CdsError& e) {
        throw CdsError(std::string(e.what()) + unchanged);
    }
    transaction.commit();
}

} // namespace cdsapi
