#pragma once

#include "qz/proto/messages.pb.h"

#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace cdsapi::test {

// A settings record that carries one number, to tell versions apart.
inline qz::proto::toolkitStruct marked(int value) {
    qz::proto::toolkitStruct record;
    record.mutable_schedule_service()->add_battery_test()->mutable_id()->set_value(value);
    return record;
}

inline int markOf(const qz::proto::toolkitStruct& record) {
    const auto& tests = record.schedule_service().battery_test();
    return tests.empty() ? 0 : tests.Get(0).id().value();
}

// Runs SQL on the store file directly, as a writer outside the library would.
inline void rawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (code != SQLITE_OK) {
        throw std::runtime_error("SQL failed: " + message);
    }
}

} // namespace cdsapi::test
