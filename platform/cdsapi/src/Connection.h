#pragma once

#include "PathWatch.h"
#include "SqliteHandle.h"
#include "Statement.h"
#include "StoreFiles.h"
#include "cdsapi/Types.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace cdsapi {

// The SQLite connection of this process to one store, shared by every accessor and admin object
// that uses the same path (opening a store once keeps creating accessors cheap). Users take
// lock() around each operation; the connection is closed when its last user goes.
// After every commit it writes the commit marker, and the marker of each topic that the commit
// touched (see Topics.h), which the notification threads of all processes watch; it checkpoints
// the write-ahead log itself.
class Connection final : private StatementObserver {
public:
    // The shared connection to `path`, opened on first use; creates the store, its folder and
    // its schema when the file is missing. A file there that is not a store is refused and left
    // as it is. Throws CdsError.
    static std::shared_ptr<Connection> open(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& path() const { return mPath; }

    // Connections older than this watch their store's path (see mWatch); for tests, which
    // cannot wait. Process-wide.
    static void watchPathsAfter(std::chrono::milliseconds age);

    // Exclusive use of the connection while the returned lock lives. First follows the store
    // at the path: a store replaced (renamed over, deleted and made anew) is reopened, and so
    // is one whose write-ahead log or shared-memory file was removed under us; a store that is
    // gone throws CdsError rather than letting us write into a file that is not at the path,
    // and is waited for: its side files are left as they are, and the same file back at the
    // path is opened again as it was.
    std::unique_lock<std::mutex> lock();

    // Whether a transaction is open on the handle. The caller holds the lock.
    bool inTransaction() const;
    // The file that the handle has open (none before the first lock()). The caller holds the lock.
    const std::optional<FileIdentity>& storeIdentity() const { return mStoreIdentity; }

    // The SQLite handle, for what has no statement: the online backup API. The caller holds the
    // lock and leaves no transaction open.
    sqlite3* handle() { return mDb.get(); }
    // Tells the notification threads of every process of a commit that the handle made without
    // a statement (a backup copied into it), as a statement's commit does by itself: one whose
    // topics nobody knows, so every listener looks. The caller holds the lock.
    void markCommit();
    // Adds a topic to the next commit's, for what the rows changed do not tell (which settings
    // record). The caller holds the lock; an operation that does not commit leaves nothing
    // behind for the next one.
    void noteTopic(const std::string& topic);
    // The topic of the settings record `key`, written by the transaction under way. A commit that
    // changed settings rows without one is told to every listener.
    void noteSettingsRecord(const std::string& key);

    // Where the store stands (see ChangeMark): the log index's header, written anew by every
    // commit of every connection, of any process; where it cannot be read, SQLite's
    // data_version, which moves at every commit of another connection, and this connection's own
    // commits, which it leaves out, counted apart. For a reader that polls, to keep what it read
    // last while nothing changed. The caller holds the lock. Throws CdsError.
    ChangeMark changeMark(const std::string& context);

    // A prepared statement for `sql`, kept for the next call with the same text. The caller
    // holds the lock. `context` names the operation and its object in errors.
    Statement statement(std::string_view sql, const std::string& context);

private:
    explicit Connection(std::string path);
    // Opens the SQLite handle on the store at the path (which must exist and be a store) and
    // records which files it uses. Throws CdsError, leaving no handle.
    void openHandle();
    // Opens mDb on `path` without its schema. Throws CdsError, leaving no handle.
    void openSqlite(const std::string& path, const std::string& context);
    // Makes the missing store at the path with its schema. Throws CdsError, leaving nothing.
    void createStore();
    void closeHandle();
    // Closes the handle on a store that has left its path, once its log is in its file (see
    // checkpointLeavingStore).
    void leaveStore();
    void followStore();
    std::int64_t schemaVersion(const std::string& context);
    // Brings the schema from version `found` to this library's (0: a store being made).
    void upgradeSchema(std::int64_t found, const std::string& context);
    Statement cached(std::string_view sql, const std::string& context);
    void restoreDurable(const std::string& context);
    static int onWalCommit(void* self, sqlite3* db, const char* name, int pages);
    static int onCommit(void* self);
    static void onRollback(void* self);
    // After a statement: writes the markers of a commit that it made.
    void statementEnded() noexcept override;
    static void onRowChange(void* self, int operation, const char* database, const char* table,
                            long long row); // NOLINT(google-runtime-int): sqlite3_int64
    // Writes the markers of the commit's topics; each one's file is opened at its first write.
    void markTopics();
    // Writes one topic's marker; false when it cannot be written.
    bool writeMarker(const std::string& topic);
    void closeTopicMarkers();

    std::string mPath;
    // The side files' paths, made once: followStore() looks at them before every operation.
    std::string mWalPath;
    std::string mShmPath;
    // Spares followStore() its look at the files while nothing happened on the path. Set up
    // only once the connection has lived a while: closing watches makes the kernel wait for a
    // grace period (milliseconds), which a short-lived connection (a cdsctl call, a daemon's
    // check at start) would pay at its end for nothing.
    std::optional<PathWatch> mWatch;
    std::chrono::steady_clock::time_point mWatchFrom;
    SqliteHandle mDb;
    // The files the handle uses: the store, and its side files once they exist.
    std::optional<FileIdentity> mStoreIdentity;
    std::optional<FileIdentity> mWalIdentity;
    std::optional<FileIdentity> mShmIdentity;
    bool mSideFileLossTold = false;
    // The handle was closed because the store left its path; the identities above are still
    // those of the files it used, to tell the same store back from a replacement.
    bool mAway = false;
    int mMarkerFd = -1;
    std::uint64_t mCommits = 0;
    // The number of the open handle among all that this process opened (see ChangeMark).
    std::uint64_t mHandle = 0;
    // The topics of the transaction under way: from the rows it changed, and noted by callers.
    std::vector<std::string> mTopics;
    bool mRecordsNoted = false;
    // A commit was made and its markers are not written yet: they are, once the statement that
    // made it returns (the commit hook runs before the commit is in the store, where a listener
    // that looked at once would miss it; the write-ahead log's hook misses a store in
    // rollback-journal mode, such as a copy made by VACUUM INTO put at the path).
    bool mCommitted = false;
    // Kept open, as the commit marker: a marker closed after each write would wake every
    // process's notification thread, which takes a file closed after writing for a writer
    // outside the library that has finished. -1 for a marker that could not be opened (told
    // once); its commits are marked for everyone instead.
    std::map<std::string, int, std::less<>> mTopicMarkers;
    std::mutex mMutex;
    // By text, found without building a string: statement() runs before every store call.
    std::map<std::string, sqlite3_stmt*, std::less<>> mStatements;
    // Set when VolatileWrites could not make commits durable again: statement() does it first.
    bool mRestorePending = false;
    // Rows that the handle's statements (and the store's triggers) inserted into the alarm log,
    // committed or not: VolatileWrites compares it before and after a write.
    std::uint64_t mEventsLogged = 0;

    friend class VolatileWrites;
};

// Commits made while it lives (the caller holds the connection's lock) return once they are in
// the write-ahead log rather than on disk: a power cut may lose the last of them, never the
// store's consistency. For what the daemons write anew anyway (channel values and alarm flags);
// settings, audit records and the device tree are always on disk when their call returns. The
// next durable commit puts these on disk too.
// A write that logs an alarm event is the exception: changesMade() makes its commit wait for the
// disk, so that the event and its value are there before any process can read them. An event that
// a power cut could still take back would otherwise reach a notifier, which keeps its position on
// disk: after the cut the log would end before what was delivered, and the next event would take
// the lost number. Events are rare (a few a day); measure writes, which stay as they were, are not.
class VolatileWrites {
public:
    VolatileWrites(Connection& connection, const std::string& context);
    ~VolatileWrites();
    VolatileWrites(const VolatileWrites&) = delete;
    VolatileWrites& operator=(const VolatileWrites&) = delete;

    // Called once the write's statement has made its changes and before it commits (after the
    // first row of an UPDATE ... RETURNING, which makes them all at its first step): when they
    // logged an alarm event (the store's triggers write it), the commit waits for the disk.
    void changesMade(const std::string& context);

private:
    Connection& mConnection;
    std::uint64_t mEventsBefore;
};

// BEGIN IMMEDIATE on construction (the write lock is taken at once, so a read followed by a
// write cannot fail half-way with SQLITE_BUSY), ROLLBACK unless commit() was reached.
class Transaction {
public:
    Transaction(Connection& connection, std::string context);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& mConnection;
    std::string mContext;
    bool mOpen = true;
};

} // namespace cdsapi
