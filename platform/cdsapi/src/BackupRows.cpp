#include "BackupRows.h"

#include "qz/CValue.h"

#include <cstring>
#include <limits>
#include <set>
#include <sqlite3.h>

namespace cdsapi {
namespace {

constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t kFloatBytes = 4; // a NaN float's bit pattern (see ValueColumns.h)
constexpr std::int64_t kUuidBytes = 16;

// What a column's values must be. For Integer the range of the value; for Text and Blob the
// range of its size in bytes. ChannelValue is the value column of a channel, whose kind is the
// column before it.
struct ColumnRule {
    const char* table;
    const char* column;
    enum Kind { Integer, Text, Blob, ChannelValue } kind;
    std::int64_t least = kLeast;
    std::int64_t most = kMost;
};

// The columns of the tables a restore takes. A column without a rule takes any value. Ids are
// stored in SQLite's signed integers: a device or channel id is from 1 up (0 is "no parent").
const ColumnRule kRules[] = {
    {"devices", "id", ColumnRule::Integer, 1},
    {"devices", "parent", ColumnRule::Integer, 0},
    {"devices", "name", ColumnRule::Text, 1},
    {"devices", "uuid", ColumnRule::Blob, kUuidBytes, kUuidBytes},
    {"channels", "id", ColumnRule::Integer, 1},
    {"channels", "device", ColumnRule::Integer, 1},
    {"channels", "name", ColumnRule::Text, 1},
    {"channels", "kind", ColumnRule::Integer},
    {"channels", "value", ColumnRule::ChannelValue},
    {"channels", "alarm_enabled", ColumnRule::Integer, 0, 1},
    {"channels", "changed_at", ColumnRule::Integer},
    {"settings", "key", ColumnRule::Text, 1},
    {"settings", "value", ColumnRule::Blob, 0, static_cast<std::int64_t>(kMaxSettingsBytes)},
    {"settings", "version", ColumnRule::Integer},
    {"settings", "changed_at", ColumnRule::Integer},
};

const ColumnRule* ruleOf(const char* table, const char* column) {
    for (const ColumnRule& rule : kRules) {
        if (std::strcmp(rule.table, table) == 0 && std::strcmp(rule.column, column) == 0) {
            return &rule;
        }
    }
    return nullptr;
}

const char* typeName(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "an integer";
    case SQLITE_FLOAT:
        return "a real";
    case SQLITE_TEXT:
        return "text";
    case SQLITE_BLOB:
        return "a blob";
    default:
        return "null";
    }
}

std::string range(std::int64_t least, std::int64_t most) {
    return std::to_string(least) + " to " + std::to_string(most);
}

// Why `value` does not fit `rule`, or empty.
std::string integerProblem(sqlite3_value* value, std::int64_t least, std::int64_t most) {
    const int type = sqlite3_value_type(value);
    if (type != SQLITE_INTEGER) {
        return std::string("is ") + typeName(type) + ", not an integer";
    }
    const std::int64_t number = sqlite3_value_int64(value);
    if (number < least || number > most) {
        return "is " + std::to_string(number) + ", not from " + range(least, most);
    }
    return {};
}

std::string sizeProblem(sqlite3_value* value, int wanted, const char* what, std::int64_t least,
                        std::int64_t most) {
    const int type = sqlite3_value_type(value);
    if (type != wanted) {
        return std::string("is ") + typeName(type) + ", not " + what;
    }
    const std::int64_t bytes = sqlite3_value_bytes(value);
    if (bytes < least || bytes > most) {
        return "holds " + std::to_string(bytes) + " bytes, not " +
               (least == most ? std::to_string(least) : range(least, most));
    }
    return {};
}

// A channel's payload as ValueColumns stores a value of `kind`.
std::string channelValueProblem(sqlite3_value* kindCell, sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    const std::int64_t kind = sqlite3_value_int64(kindCell);
    switch (kind) {
    case qz::CValue::Empty:
        return type == SQLITE_NULL ? std::string() : std::string("is set for a value of no kind");
    case qz::CValue::Boolean:
        return integerProblem(value, 0, 1);
    case qz::CValue::UInt32:
        return integerProblem(value, 0, std::numeric_limits<std::uint32_t>::max());
    case qz::CValue::Int32:
        return integerProblem(value, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max());
    case qz::CValue::Float:
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER ||
            (type == SQLITE_BLOB && sqlite3_value_bytes(value) == kFloatBytes)) {
            return {};
        }
        return std::string("is ") + typeName(type) + ", not a float";
    default:
        return "is of kind " + std::to_string(kind) + ", which this library does not know";
    }
}

std::string problem(const ColumnRule& rule, const BackupRow& row, std::size_t column) {
    sqlite3_value* value = row[column].get();
    switch (rule.kind) {
    case ColumnRule::Integer:
        return integerProblem(value, rule.least, rule.most);
    case ColumnRule::Text:
        return sizeProblem(value, SQLITE_TEXT, "text", rule.least, rule.most);
    case ColumnRule::Blob:
        return sizeProblem(value, SQLITE_BLOB, "a blob", rule.least, rule.most);
    case ColumnRule::ChannelValue:
        return column == 0 ? std::string("has no kind")
                           : channelValueProblem(row[column - 1].get(), value);
    }
    return {};
}

std::string identifier(const char* name) {
    return std::string("\"") + name + "\"";
}

} // namespace

void FreeValue::operator()(sqlite3_value* value) const {
    sqlite3_value_free(value);
}

std::string cellText(const BackupCell& cell) {
    const auto* text = sqlite3_value_text(cell.get());
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_value_bytes(cell.get())))
                           : std::string();
}

std::vector<BackupRow> readBackupRows(sqlite3* db, const SchemaTable& table) {
    const std::string context = std::string("table ") + table.name;
    std::string sql = "SELECT ";
    std::vector<const ColumnRule*> rules;
    for (const char* column : table.columns) {
        sql += (rules.empty() ? "" : ", ") + identifier(column);
        rules.push_back(ruleOf(table.name, column));
    }
    sql += " FROM main." + identifier(table.name);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw CdsError(context + ": " + sqlite3_errmsg(db));
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(statement, sqlite3_finalize);
    std::vector<BackupRow> rows;
    std::set<std::string> keys;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        BackupRow row;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            row.emplace_back(
                sqlite3_value_dup(sqlite3_column_value(statement, static_cast<int>(i))));
            if (!row.back()) {
                throw CdsError(context + ": out of memory");
            }
        }
        const std::string key = cellText(row.front());
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const std::string why = rules[i] != nullptr ? problem(*rules[i], row, i) : "";
            if (!why.empty()) {
                throw BackupRefused(std::string(table.name) + " row " + key + ": " +
                                    table.columns[i] + " " + why);
            }
        }
        if (!keys.insert(key).second) {
            throw BackupRefused(std::string(table.name) + " holds row " + key + " twice");
        }
        rows.push_back(std::move(row));
    }
    if (code != SQLITE_DONE) {
        throw CdsError(context + ": " + sqlite3_errmsg(db));
    }
    return rows;
}

} // namespace cdsapi
