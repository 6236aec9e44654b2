#include "StoreReader.h"

#include "Statement.h"
#include "cdsapi/Types.h"

#include <sqlite3.h>

namespace cdsapi {
namespace {

// The thread reads two small things: a few pages of cache are plenty.
constexpr SqliteOptions kReaderHandle{SqliteOptions::Access::ReadWrite, /*schemaRuns=*/true,
                                      /*busyTimeoutMs=*/1000, /*cacheKiB=*/16};

} // namespace

StoreReader::StoreReader(std::string path) : mPath(std::move(path)) {
    checkStoreFiles(mPath);
    mIdentity = openStoreFile(
        mPath, [this] { openHandle(); }, [this] { mDb.close(); });
    mWalIdentity = fileIdentity(mPath + "-wal");
    mShmIdentity = fileIdentity(mPath + "-shm");
}

void StoreReader::openHandle() {
    mDb = SqliteHandle(mPath, kReaderHandle, "watch: cannot open store \"" + mPath + "\"");
}

StoreReader::~StoreReader() {
    sqlite3_finalize(mDataVersion);
    sqlite3_finalize(mSettingsVersion);
    sqlite3_finalize(mGeneration);
}

sqlite3_stmt* StoreReader::prepared(sqlite3_stmt*& slot, const char* sql) {
    if (slot == nullptr && sqlite3_prepare_v3(mDb.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &slot,
                                              nullptr) != SQLITE_OK) {
        throw CdsError("watch: " + std::string(sqlite3_errmsg(mDb.get())) + " (store \"" + mPath +
                       "\")");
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
        sqlite3_prepare_v3(mDb.get(), "SELECT generation FROM store_meta WHERE id = 1", -1,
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
    if (mDb) {
        checkpointLeavingStore(mDb.get());
    }
    mDb.close();
}

void StoreReader::forgetSideFiles() {
    cdsapi::forgetSideFiles(mPath, mWalIdentity, mShmIdentity);
}

} // namespace cdsapi
