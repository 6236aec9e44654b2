#include "SqliteHandle.h"

#include "StoreFiles.h"

#include <filesystem>
#include <sqlite3.h>
#include <utility>

namespace cdsapi {
namespace {

// "file:/folder/name?immutable=1", with the characters that a URI path cannot hold as they are
// escaped.
std::string immutableUri(const std::string& path) {
    std::string uri = "file:";
    for (char c : std::filesystem::absolute(path).lexically_normal().string()) {
        if (c == '%' || c == '?' || c == '#') {
            constexpr const char* kHex = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            uri += {'%', kHex[byte >> 4], kHex[byte & 0xf]};
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

} // namespace

SqliteHandle::SqliteHandle(const std::string& path, const SqliteOptions& options,
                           const std::string& context) {
    std::string name = ":memory:";
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE;
    switch (options.access) {
    case SqliteOptions::Access::ReadWrite:
        name = sqlitePath(path);
        flags |= SQLITE_OPEN_NOFOLLOW;
        break;
    case SqliteOptions::Access::ImmutableReadOnly:
        name = immutableUri(path);
        flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        break;
    case SqliteOptions::Access::Memory:
        break;
    }
    int code = sqlite3_open_v2(name.c_str(), &mDb, flags, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_extended_result_codes(mDb, 1);
        // trusted_schema off: a view or trigger in the file then runs no function that has side
        // effects, whoever wrote it there.
        sqlite3_db_config(mDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        if (!options.schemaRuns) {
            for (int option : {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW}) {
                sqlite3_db_config(mDb, option, 0, nullptr);
            }
            sqlite3_db_config(mDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        }
        if (options.busyTimeoutMs > 0) {
            code = sqlite3_busy_timeout(mDb, options.busyTimeoutMs);
        }
    }
    if (code == SQLITE_OK && options.cacheKiB > 0) {
        // Reads the schema: the first statement to find a file that is not a database.
        const std::string pragma = "PRAGMA cache_size = -" + std::to_string(options.cacheKiB);
        code = sqlite3_exec(mDb, pragma.c_str(), nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) {
        const std::string message = mDb != nullptr ? sqlite3_errmsg(mDb) : sqlite3_errstr(code);
        const int failure = mDb != nullptr ? sqlite3_extended_errcode(mDb) : code;
        close();
        throw SqliteOpenError(context + ": " + message, failure);
    }
}

SqliteHandle::~SqliteHandle() {
    close();
}

SqliteHandle::SqliteHandle(SqliteHandle&& other) noexcept
    : mDb(std::exchange(other.mDb, nullptr)) {}

SqliteHandle& SqliteHandle::operator=(SqliteHandle&& other) noexcept {
    if (this != &other) {
        close();
        mDb = std::exchange(other.mDb, nullptr);
    }
    return *this;
}

void SqliteHandle::close() {
    sqlite3_close_v2(mDb);
    mDb = nullptr;
}

} // namespace cdsapi
