#include "StoreReader.h"

#include "SchemaCheck.h"
#include "Statement.h"
#include "cdsapi/Types.h"

#include <sqlite3.h>

namespace cdsapi {
namespace {

constexpr int kBusyTimeoutMs = 1000;
// The thread reads two small things: a few pages of cache are plenty (SQLite's default is 2000
// KiB).
constexpr const char* kCacheSize = "PRAGMA cache_size = -16";

} // namespace

StoreReader::StoreReader(std::string path) : mPath(std::move(path)) {
    checkStoreFiles(mPath);
    mIdentity = openStoreFile(
        mPath, [this] { openHandle(); },
        [this] {
            sqlite3_close_v2(mDb);
            mDb = nullptr;
        });
    mWalIdentity = fileIdentity(mPath + "-wal");
    mShmIdentity = fileIdentity(mPath + "-shm");
}

void StoreReader::openHandle() {
    int code = sqlite3_open_v2(sqlitePath(mPath).c_str(), &mDb,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                               nullptr);
    if (code == SQLITE_OK) {
        distrustSchema(mDb);
        code = sqlite3_busy_timeout(mDb, kBusyTimeoutMs);
    }
    if (code == SQLITE_OK) {
        code = sqlite3_exec(mDb, kCacheSize, nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) {
        std::string message = mDb != nullptr ? sqlite3_errmsg(mDb) : sqlite3_errstr(code);
        sqlite3_close_v2(mDb);
        mDb = nullptr;
        throw CdsError("watch: cannot open store \"" + mPath + "\": " + message);
    }
}

StoreReader::~StoreReader() {
    sqlite3_finalize(mDataVersion);
    sqlite3_finalize(mSettingsVersion);
    sqlite3_finalize(mGeneration);
    sqlite3_close_v2(mDb);
}

sqlite3_stmt* StoreReader::prepared(sqlite3_stmt*& slot, const char* sql) {
    if (slot == nullptr &&
        sqlite3_prepare_v3(mDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
        throw CdsError("watch: " + std::string(sqlite3_errmsg(mDb)) + " (store \"" + mPath + "\")");
    }
    return slot;
}

std::int64_t StoreReader::dataVersion() {
    Statement query(prepared(mDataVersion, "PRAGMA data_version"), mPath, "watch: data version");
    query.step();
    const std::int64_t version = query.columnInt(0);
    // The side files exist once the handle has read (or another connection made them).
    if (!mWalIdentity) {
        mWalIdentity = fileIdentity(mPath + "-wal");
    }
    if (!mShmIdentity) {
        mShmIdentity = fileIdentity(mPath + "-shm");
    }
    return version;
}

std::int64_t StoreReader::settingsVersion(const std::string& key) {
    Statement query(prepared(mSettingsVersion, "SELECT version FROM settings WHERE key = ?1"),
                    mPath, "watch: settings record \"" + key + "\"");
    query.bindText(1, key);
    return query.step() ? query.columnInt(0) : 0;
}

} // namespace cdsapi

namespace cdsapi {

std::string StoreReader::generation() {
    // A store restored from an older backup may have no generation yet: read as none.
    if (mGeneration == nullptr &&
        sqlite3_prepare_v3(mDb, "SELECT generation FROM store_meta WHERE id = 1", -1,
                           SQLITE_PREPARE_PERSISTENT, &mGeneration, nullptr) != SQLITE_OK) {
        return {};
    }
    Statement query(mGeneration, mPath, "watch: store generation");
    return query.step() ? query.columnBlob(0) : std::string();
}

} // namespace cdsapi

namespace cdsapi {

void StoreReader::leave() {
    sqlite3_finalize(mDataVersion);
    sqlite3_finalize(mSettingsVersion);
    sqlite3_finalize(mGeneration);
    mDataVersion = mSettingsVersion = mGeneration = nullptr;
    if (mDb != nullptr) {
        checkpointLeavingStore(mDb);
    }
    sqlite3_close_v2(mDb);
    mDb = nullptr;
}

void StoreReader::forgetSideFiles() {
    cdsapi::forgetSideFiles(mPath, mWalIdentity, mShmIdentity);
}

} // namespace cdsapi
