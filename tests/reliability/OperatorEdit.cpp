#include "OperatorEdit.h"

#include <sqlite3.h>

namespace batterytestd_test {

int operatorEdit(const std::string& path, int index,
                 const std::function<void(qz::proto::BatteryTest&)>& edit, int busyMs) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, busyMs);
    int code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = 'KIV_SCHEDULE_SERVICE'", -1,
                           &read, nullptr);
        qz::proto::toolkitStruct record;
        if (sqlite3_step(read) == SQLITE_ROW) {
            record.ParseFromArray(sqlite3_column_blob(read, 0), sqlite3_column_bytes(read, 0));
        }
        sqlite3_finalize(read);
        edit(*record.mutable_schedule_service()->mutable_battery_test(index));
        const std::string bytes = record.SerializeAsString();
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(db, "UPDATE settings SET value = ?1 WHERE key = 'KIV_SCHEDULE_SERVICE'",
                           -1, &write, nullptr);
        sqlite3_bind_blob(write, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        code = sqlite3_step(write) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        sqlite3_finalize(write);
        code = code == SQLITE_OK ? sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) : code;
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return code;
}

} // namespace batterytestd_test
