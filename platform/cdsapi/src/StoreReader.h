#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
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
    // The change counter of a settings record; 0 when the key was never stored.
    std::int64_t settingsVersion(const std::string& key);

private:
    sqlite3_stmt* prepared(sqlite3_stmt*& slot, const char* sql);

    std::string mPath;
    sqlite3* mDb = nullptr;
    sqlite3_stmt* mDataVersion = nullptr;
    sqlite3_stmt* mSettingsVersion = nullptr;
};

} // namespace cdsapi
