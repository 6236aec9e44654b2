#include "Connection.h"

#include "Diagnostic.h"
#include "Schema.h"
#include "SchemaCheck.h"
#include "SqliteHandle.h"
#include "StoreFiles.h"
#include "Topics.h"
#include "WalIndex.h"
#include "cdsapi/Types.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <system_error>
#include <tuple>
#include <unistd.h>

namespace cdsapi {
namespace {

// A writer waits 5 s for another writer (of any process) before failing. The page cache, in KiB,
// is small: the store is a few dozen pages, and the operating system caches the file for every
// process anyway.
constexpr SqliteOptions kStoreHandle{SqliteOptions::Access::ReadWrite, /*schemaRuns=*/true,
                                     /*busyTimeoutMs=*/5000, /*cacheKiB=*/64};
// Commits wait for the disk unless VolatileWrites says otherwise.
constexpr std::string_view kDurable = "PRAGMA synchronous = FULL";
constexpr const char* kVolatile = "PRAGMA synchronous = NORMAL";
// The write-ahead log is checkpointed (without waiting for readers) once it holds this many pages.
constexpr int kCheckpointPages = 1000;

// Handles opened by this process, on any store: numbers each so that a mark of one is never
// taken for a mark of another (see ChangeMark).
std::atomic<std::uint64_t> gHandlesOpened{0};

// Milliseconds; see Connection::watchPathsAfter.
std::atomic<std::int64_t> gWatchPathsAfterMs{1000};

// Enough for the stores one process uses; a program that opens ever more paths normalises the rest
// at each open.
constexpr std::size_t kNormalFormsKept = 16;

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Connection>> connections;
    // Absolute paths as given, and their normal form: accessors are made for every few
    // operations, mostly with the same path.
    std::map<std::string, std::string, std::less<>> normalForms;
};

Registry& registry() {
    static Registry* instance = new Registry; // lives as long as the process
    return *instance;
}

std::string notAStore(const std::string& path, const std::string& what) {
    return "open: \"" + path + "\" is not a data store (" + what + "); left as it is";
}

std::string normalised(const std::string& path) {
    if (path.empty()) {
        throw CdsError("open: empty store path");
    }
    try {
        return std::filesystem::absolute(path).lexically_normal().string();
    } catch (const std::exception& e) {
        throw CdsError("open: store \"" + path + "\": " + e.what());
    }
}

} // namespace

void Connection::watchPathsAfter(std::chrono::milliseconds age) {
    gWatchPathsAfterMs.store(age.count());
}

std::shared_ptr<Connection> Connection::open(const std::string& path) {
    Registry& shared = registry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // A relative path depends on the working folder, so only an absolute one's form is kept.
    auto known = shared.normalForms.find(path);
    if (known == shared.normalForms.end() && !path.empty() && path.front() == '/' &&
        shared.normalForms.size() < kNormalFormsKept) {
        known = shared.normalForms.emplace(path, normalised(path)).first;
    }
    const std::string key = known != shared.normalForms.end() ? known->second : normalised(path);
    if (auto existing = shared.connections[key].lock()) {
        return existing;
    }
    std::shared_ptr<Connection> connection(new Connection(key));
    shared.connections[key] = connection;
    for (auto it = shared.connections.begin(); it != shared.connections.end();) {
        it = it->second.expired() ? shared.connections.erase(it) : std::next(it);
    }
    return connection;
}

Connection::Connection(std::string path)
    : mPath(std::move(path)), mWalPath(mPath + "-wal"), mShmPath(mPath + "-shm"),
      mWatchFrom(std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(gWatchPathsAfterMs.load())) {
    if (!fileIdentity(mPath)) {
        createStore();
    }
    openHandle();
}

Connection::~Connection() {
    closeHandle();
    if (mMarkerFd >= 0) {
        close(mMarkerFd);
    }
    closeTopicMarkers();
}

void Connection::closeTopicMarkers() {
    for (const auto& marker : mTopicMarkers) {
        if (marker.second >= 0) {
            close(marker.second);
        }
    }
    mTopicMarkers.clear();
}

void Connection::openSqlite(const std::string& path, const std::string& context) {
    try {
        mDb = SqliteHandle(path, kStoreHandle, context);
    } catch (const SqliteOpenError& e) {
        if ((e.code() & 0xff) == SQLITE_NOTADB) {
            throw CdsError(notAStore(path, "not a database"));
        }
        throw;
    }
    try {
        statement(kDurable, context).run();
    } catch (const CdsError&) {
        closeHandle();
        throw;
    }
}

void Connection::openHandle() {
    const std::string context = "open: store \"" + mPath + "\"";
    checkStoreFiles(mPath);
    mStoreIdentity = openStoreFile(
        mPath, [&] { openSqlite(mPath, context); }, [this] { closeHandle(); });
    try {
        const std::int64_t found = schemaVersion(context);
        if (found == 0) {
            // An empty file, a settings file given by mistake, another program's database:
            // only a missing store is made (createStore), never one inside someone's file.
            std::error_code error;
            const bool empty = std::filesystem::file_size(mPath, error) == 0 && !error;
            throw CdsError(notAStore(mPath, empty ? "an empty file"
                                                  : "a database without the store's tables"));
        }
        upgradeSchema(found, context);
        // What another writer changed in the schema is put back before this process relies on
        // it: a trigger that the alarm log or the settings versions need, one that blocks writes.
        mendSchema(mDb.get(), mPath);
    } catch (...) {
        closeHandle();
        throw;
    }
    // The marker beside this store: after a replacement of its folder (or of one above) the old
    // marker is beside the old store, where nobody watches any more.
    int marker = -1;
    try {
        marker = openMarker(mPath);
    } catch (...) {
        closeHandle();
        throw;
    }
    if (mMarkerFd >= 0) {
        close(mMarkerFd);
    }
    mMarkerFd = marker;
    closeTopicMarkers(); // opened again beside this store at their next write
    mWalIdentity = fileIdentity(mWalPath);
    mShmIdentity = fileIdentity(mShmPath);
    mSideFileLossTold = false;
    mHandle = ++gHandlesOpened;
    sqlite3_wal_hook(mDb.get(), &Connection::onWalCommit, this);
    sqlite3_update_hook(mDb.get(), &Connection::onRowChange, this);
    sqlite3_commit_hook(mDb.get(), &Connection::onCommit, this);
    sqlite3_rollback_hook(mDb.get(), &Connection::onRollback, this);
}

void Connection::createStore() {
    // Made whole beside the path and then put there, so that no process ever finds a store
    // without its schema: a file at the path that is not a store is never one of ours.
    const std::string context = "create: store \"" + mPath + "\"";
    const std::string draft = createDraftStore(mPath);
    try {
        openSqlite(draft, context);
        // Write-ahead logging is a property of the file, set once when the store is made.
        statement("PRAGMA journal_mode = WAL", context).run();
        upgradeSchema(0, context);
        closeHandle(); // takes the draft's write-ahead log with it
        publishDraftStore(draft, mPath);
    } catch (...) {
        closeHandle();
        forgetDraftStore(draft);
        throw;
    }
}

void Connection::leaveStore() {
    checkpointLeavingStore(mDb.get());
    closeHandle();
}

void Connection::closeHandle() {
    for (auto& cached : mStatements) {
        sqlite3_finalize(cached.second);
    }
    mStatements.clear();
    mDb.close();
    mRestorePending = false;
}

std::unique_lock<std::mutex> Connection::lock() {
    std::unique_lock<std::mutex> lock(mMutex);
    mTopics.clear(); // of an earlier operation that did not commit
    mRecordsNoted = false;
    followStore();
    return lock;
}

void Connection::followStore() {
    // The files were looked at after the last event on the path, and nothing happened since.
    if (mDb) {
        if (mWatch) {
            if (mWatch->quiet()) {
                return;
            }
        } else if (std::chrono::steady_clock::now() >= mWatchFrom) {
            mWatch.emplace(mPath); // before the look below, so that what follows it is told
        }
    }
    const std::optional<FileIdentity> store = fileIdentity(mPath);
    if (!store) {
        // Moved away (perhaps to come back), deleted, or on its way to being replaced: waited
        // for. Its side files stay where they are, for the other processes that may hold the
        // store still and for its return. The handle goes: it would hold the file's lock, so that
        // a process that opens the moved file could not checkpoint its own log into it, and it
        // would read a file changed meanwhile by such a process from its stale cache. Before it
        // goes, it puts the log into the file it holds, since the log does not move with the
        // file: opened by its new name, the moved file has only what is in it.
        if (mDb) {
            leaveStore();
            mAway = true;
        }
        throw CdsError("store \"" + mPath + "\" is gone (removed, or being replaced)");
    }
    if (!mDb || store != mStoreIdentity) {
        // Another file where ours was, now or after a time without any: a replacement, whose
        // side paths may still hold our old file's log and index. The same file back at its
        // path is opened again as it was, with its side files.
        if ((mDb || mAway) && store != mStoreIdentity) {
            diagnostic("store \"" + mPath + "\" was replaced; reopened");
            if (mDb) {
                leaveStore();
            }
            forgetSideFiles(mPath, mWalIdentity, mShmIdentity);
        }
        openHandle();
        mAway = false;
        return;
    }
    // A side file that SQLite made after the open is recorded. One that went or changed since
    // was removed under the processes that use the store: they no longer share one log, and
    // only closing them all mends that. Told once; nothing more to look at after that.
    if (mSideFileLossTold) {
        return;
    }
    for (auto [path, suffix, identity] : {std::tuple{&mWalPath, "-wal", &mWalIdentity},
                                          std::tuple{&mShmPath, "-shm", &mShmIdentity}}) {
        const std::optional<FileIdentity> now = fileIdentity(*path);
        if (!*identity) {
            *identity = now;
        } else if (now != *identity) {
            mSideFileLossTold = true;
            diagnostic("store \"" + mPath + "\": its " + suffix +
                       " file was removed while the store was open; changes may no longer reach "
                       "other processes: stop every process that uses the store, then start "
                       "them again");
            return;
        }
    }
}

std::int64_t Connection::schemaVersion(const std::string& context) {
    Statement query = statement("PRAGMA user_version", context);
    query.step();
    return query.columnInt(0);
}

void Connection::upgradeSchema(std::int64_t found, const std::string& context) {
    if (found == kSchemaVersion) {
        return;
    }
    if (found > kSchemaVersion) {
        throw CdsError(context + ": schema version " + std::to_string(found) +
                       " is newer than this library's " + std::to_string(kSchemaVersion));
    }
    Transaction transaction(*this, context);
    if (found > 0) {
        found = schemaVersion(context); // another process may have been quicker
    }
    for (const char* sql : schemaUpgrade(found)) {
        statement(sql, context).run();
    }
    transaction.commit();
}

ChangeMark Connection::changeMark(const std::string& context) {
    // The log index's header first: while this handle holds the store open, no other connection
    // can take the store out of write-ahead-log mode or keep the index in private memory (both
    // need the store's file to themselves), so every commit, of any writer of any process, the
    // sqlite3 shell's too, writes that header anew, its change counter moved on; a checkpoint
    // that starts the log again gives it new salts. It is what SQLite itself goes by when it
    // decides, at the start of a read, whether the pages it has cached still hold, and what moves
    // data_version. Looked at without a read transaction: when it is not there to read (another
    // VFS, or a writer half way through writing it), SQLite is asked.
    if (mDb.get() != nullptr) {
        if (const auto header = detail::readWalIndexHeader(mDb.get())) {
            return {mHandle, mCommits, *header, 0};
        }
    }
    Statement query = statement("PRAGMA data_version", context);
    query.step();
    return {mHandle, mCommits, {}, query.columnInt(0)};
}

bool Connection::inTransaction() const {
    return mDb && sqlite3_get_autocommit(mDb.get()) == 0;
}

Statement Connection::statement(std::string_view sql, const std::string& context) {
    if (mRestorePending && sql != kDurable) {
        restoreDurable(context);
    }
    return cached(sql, context);
}

void Connection::restoreDurable(const std::string& context) {
    cached(kDurable, context).run();
    mRestorePending = false;
}

Statement Connection::cached(std::string_view sql, const std::string& context) {
    auto found = mStatements.find(sql);
    if (found == mStatements.end()) {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v3(mDb.get(), sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK) {
            throw CdsError(context + ": " + sqlite3_errmsg(mDb.get()) + " (store \"" + mPath +
                           "\")");
        }
        found = mStatements.emplace(std::string(sql), prepared).first;
    }
    return Statement(found->second, mPath, context, this);
}

int Connection::onCommit(void* self) {
    static_cast<Connection*>(self)->mCommitted = true;
    return 0; // the commit goes ahead
}

void Connection::onRollback(void* self) {
    auto* connection = static_cast<Connection*>(self);
    connection->mCommitted = false;
    connection->mTopics.clear();
    connection->mRecordsNoted = false;
}

void Connection::statementEnded() noexcept {
    if (mCommitted && (!mDb || sqlite3_get_autocommit(mDb.get()) != 0)) {
        markTopics();
    }
}

void Connection::markCommit() {
    mTopics.assign({topics::kEveryone});
    markTopics();
}

void Connection::noteTopic(const std::string& topic) {
    if (std::find(mTopics.begin(), mTopics.end(), topic) == mTopics.end()) {
        mTopics.push_back(topic);
    }
}

void Connection::noteSettingsRecord(const std::string& key) {
    noteTopic(topics::settingsRecord(key));
    mRecordsNoted = true;
}

void Connection::onRowChange(void* self, int operation, const char* /*database*/, const char* table,
                             long long /*row*/) { // NOLINT(google-runtime-int)
    // Called for the rows that the store's triggers change too: an alarm event written by a
    // channel's update is the alarm log's topic without the writer knowing of it.
    auto* connection = static_cast<Connection*>(self);
    if (operation == SQLITE_INSERT && std::strcmp(table, "alarm_events") == 0) {
        ++connection->mEventsLogged;
    }
    const topics::RowTopics found = topics::ofRow(table, operation == SQLITE_UPDATE);
    for (const std::string* topic : {found.first, found.second}) {
        if (topic != nullptr) {
            connection->noteTopic(*topic);
        }
    }
}

void Connection::markTopics() {
    mCommitted = false;
    ++mCommits;
    // A lost wake-up of the commit marker is caught by the watch of the store's files when this
    // process closes them, and by the poll of a store in trouble.
    if (mMarkerFd >= 0) {
        [[maybe_unused]] const auto written = pwrite(mMarkerFd, &mCommits, sizeof mCommits, 0);
    }
    // A commit that changed rows of no topic (the schema, a version number) is unknown to
    // the listeners' topics: they all look rather than miss it.
    // So is a settings row changed by a statement that did not say whose record it was.
    const bool recordUnknown = !mRecordsNoted && std::find(mTopics.begin(), mTopics.end(),
                                                           topics::kSettings) != mTopics.end();
    if (mTopics.empty() || recordUnknown) {
        mTopics.push_back(topics::kEveryone);
    }
    bool everyoneToo = false;
    for (const std::string& topic : mTopics) {
        everyoneToo = (!writeMarker(topic) && topic != topics::kEveryone) || everyoneToo;
    }
    mTopics.clear();
    mRecordsNoted = false;
    if (everyoneToo) {
        writeMarker(topics::kEveryone);
    }
}

bool Connection::writeMarker(const std::string& topic) {
    auto found = mTopicMarkers.find(topic);
    if (found == mTopicMarkers.end()) {
        // Told once per connection: the fd stays -1 until the store is opened again.
        int fd = -1;
        try {
            fd = openMarker(mPath, topic);
            if (fd < 0) {
                diagnostic("store \"" + mPath + "\": cannot open the change marker \"" +
                           topicMarkerPath(mPath, topic) +
                           "\": " + std::generic_category().message(errno) +
                           " (its commits are told to every listener)");
            }
        } catch (const CdsError& e) {
            diagnostic(std::string(e.what()) + " (its commits are told to every listener)");
        }
        found = mTopicMarkers.emplace(topic, fd).first;
    }
    return found->second >= 0 && pwrite(found->second, &mCommits, sizeof mCommits, 0) ==
                                     static_cast<ssize_t>(sizeof mCommits);
}

int Connection::onWalCommit(void* /*self*/, sqlite3* db, const char* name, int pages) {
    // The commit's markers are written when its statement returns (statementEnded). Our hook
    // replaces SQLite's automatic checkpoints.
    if (pages >= kCheckpointPages) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

VolatileWrites::VolatileWrites(Connection& connection, const std::string& context)
    : mConnection(connection), mEventsBefore(connection.mEventsLogged) {
    mConnection.statement(kVolatile, context).run();
}

void VolatileWrites::changesMade(const std::string& context) {
    // The statement's own transaction is still open, but no BEGIN was made: the level of safety
    // may change, and its commit is the first to use it.
    if (mConnection.mEventsLogged != mEventsBefore) {
        mConnection.statement(kDurable, context).run();
    }
}

VolatileWrites::~VolatileWrites() {
    try {
        static const std::string kContext = "durable commits after a channel write";
        mConnection.restoreDurable(kContext);
    } catch (const CdsError& e) {
        mConnection.mRestorePending = true;
        diagnostic(std::string(e.what()) + " (tried again before the next statement)");
    }
}

Transaction::Transaction(Connection& connection, std::string context)
    : mConnection(connection), mContext(std::move(context)) {
    mConnection.statement("BEGIN IMMEDIATE", mContext).run();
}

Transaction::~Transaction() {
    if (mOpen) {
        try {
            mConnection.statement("ROLLBACK", mContext).run();
        } catch (const CdsError&) {
            // SQLite rolls back by itself after errors that end the transaction.
        }
    }
}

void Transaction::commit() {
    mConnection.statement("COMMIT", mContext).run();
    mOpen = false;
}

} // namespace cdsapi
