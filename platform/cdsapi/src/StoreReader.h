#pragma once

#include "SqliteHandle.h"
#include "StoreFiles.h"

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3_stmt;

namespace cdsapi {

// The notification thread's own read connection to one store. Being a separate connection, its
// PRAGMA data_version moves with every commit of any other connection, those of this process
// included. Used by one thread only.
class StoreReader {
public:
    // Opens an existing store; throws CdsError.
    explicit StoreReader(std::string path);
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    const std::string& path() const { return mPath; }
    // Moves whenever another connection has committed since the last call.
    std::int64_t dataVersion();
    // The version of a settings record; 0 when the key is not stored.
    std::int64_t settingsVersion(const std::string& key);
    // The store's generation (empty for a store without one).
    std::string generation();
    // The store file this reader has open.
    const std::optional<FileIdentity>& identity() const { return mIdentity; }
    // After the store left the path (moved away, deleted, replaced): closes this reader's handle
    // once the log is in the file (see checkpointLeavingStore). The reader is unusable after;
    // it keeps the identities of the files it used.
    void leave();
    // After another store took the place of the one this reader left: removes the old file's
    // side files (see forgetSideFiles).
    void forgetSideFiles();

private:
    // Opens mDb on the file at the path; throws CdsError.
    void openHandle();
    sqlite3_stmt* prepared(sqlite3_stmt*& slot, const char* sql);

    std::string mPath;
    std::optional<FileIdentity> mIdentity;
    std::optional<FileIdentity> mWalIdentity;
    std::optional<FileIdentity> mShmIdentity;
    SqliteHandle mDb;
    sqlite3_stmt* mDataVersion = nullptr;
    sqlite3_stmt* mSettingsVersion = nullptr;
    sqlite3_stmt* mGeneration = nullptr;
};

} // namespace cdsapi
