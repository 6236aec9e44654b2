#include "testsupport/RawSql.h"

#include <sqlite3.h>

#include <stdexcept>

namespace testsupport {

void rawSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (code != SQLITE_OK) {
        throw std::runtime_error("SQL failed: " + message);
    }
}

std::int64_t rawSqlCount(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* query = nullptr;
    std::int64_t value = 0;
    int code = sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(query);
        if (code == SQLITE_ROW) {
            value = sqlite3_column_int64(query, 0);
            code = SQLITE_OK;
        } else if (code == SQLITE_DONE) {
            code = SQLITE_OK;
        }
    }
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(query);
    sqlite3_close(db);
    if (code != SQLITE_OK) {
        throw std::runtime_error("SQL failed: " + message);
    }
    return value;
}

std::string sqlBlob(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x'";
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "'";
}

} // namespace testsupport
