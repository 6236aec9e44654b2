#pragma once

#include "Schema.h"
#include "cdsapi/Types.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_value;

namespace cdsapi {

// A backup's rows, read with plain SELECTs from the backup's file and checked for what this
// library's readers rely on (an integer where they read one, in its range; a channel value of
// its kind; a settings record no larger than kMaxSettingsBytes) before a restore takes them.

struct FreeValue {
    void operator()(sqlite3_value* value) const;
};
using BackupCell = std::unique_ptr<sqlite3_value, FreeValue>;
// The cells of one row, in the order of SchemaTable::columns (the primary key first).
using BackupRow = std::vector<BackupCell>;

// Why a backup is refused, as the refusal says it ("channels row 5: alarm_enabled is 7, not
// from 0 to 1").
class BackupRefused : public CdsError {
public:
    using CdsError::CdsError;
};

// Every row of `table` in the backup open on `db`. Throws BackupRefused for a value that is not
// what its column holds, or a primary key held twice; CdsError when the rows cannot be read.
std::vector<BackupRow> readBackupRows(sqlite3* db, const SchemaTable& table);

// The text of a cell, as SQLite gives it (an integer's digits): for messages and key sets.
std::string cellText(const BackupCell& cell);

} // namespace cdsapi
