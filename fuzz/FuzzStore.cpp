#include "FuzzStore.h"

#include "cdsctl/store/FixtureSeed.h"

#include "cdsapi/Types.h"

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

namespace fuzzsupport {

FuzzStore& FuzzStore::instance() {
    static FuzzStore store;
    return store;
}

FuzzStore::FuzzStore() {
    char folder[] = "/tmp/powercard-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    mPath = std::string(folder) + "/store.db";
    cdsapi::setDefaultStorePath(mPath);
    cdsctl::seedFixtureFile(mPath, POWERCARD_EXAMPLE_DEVICE);
}

void FuzzStore::setRawSettings(const std::string& key, const std::string& bytes) {
    sqlite3* db = nullptr;
    if (sqlite3_open(mPath.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open the fuzz store");
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO settings (key, value, version, changed_at) VALUES (?1, ?2, 1, 0)"
        " ON CONFLICT (key) DO UPDATE SET value = excluded.value,"
        " version = version + 1",
        -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    const int code = sqlite3_step(statement);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (code != SQLITE_DONE) {
        throw std::runtime_error("cannot store the fuzzed settings");
    }
}

} // namespace fuzzsupport
