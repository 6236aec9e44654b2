#include "SettingsRows.h"

#include "CellReader.h"
#include "Connection.h"
#include "cdsapi/Types.h"

#include <ctime>

namespace cdsapi {

std::optional<std::string> readSettingsBytes(Connection& connection, const std::string& key,
                                             const std::string& context) {
    // The value is not a column of the row read here: stepping to the row would load it whole,
    // whatever its size (another writer may have stored megabytes). typeof() and the rowid come
    // from the row's header; the value is then read in place once its size is known.
    Statement row = connection.statement(
        "SELECT rowid, typeof(value) IN ('blob', 'text') FROM settings WHERE key = ?1", context);
    if (!row.bindText(1, key).step()) {
        return std::nullopt;
    }
    if (row.columnInt(1) == 0) {
        // A number (another writer's mistake): a few bytes of text, as SQLite converts it.
        Statement number = connection.statement(
            "SELECT CAST(value AS BLOB) FROM settings WHERE rowid = ?1", context);
        return number.bindInt(1, row.columnInt(0)).step() ? number.columnBlob(0) : std::string();
    }
    const CellReader value(row, "settings", "value", row.columnInt(0));
    checkSettingsSize(value.size(), context);
    return value.read();
}

std::int64_t readSettingsVersion(Connection& connection, const std::string& key,
                                 const std::string& context) {
    Statement query = connection.statement("SELECT version FROM settings WHERE key = ?1", context);
    return query.bindText(1, key).step() ? query.columnInt(0) : 0;
}

void writeSettingsBytes(Connection& connection, const std::string& key, const std::string& bytes,
                        const std::string& context) {
    // Before the statement, which commits by itself outside a transaction.
    connection.noteSettingsRecord(key);
    connection
        .statement("INSERT INTO settings (key, value, changed_at) VALUES (?1, ?2, ?3)"
                   " ON CONFLICT (key) DO UPDATE SET"
                   " value = excluded.value, changed_at = excluded.changed_at",
                   context)
        .bindText(1, key)
        .bindBlob(2, bytes.data(), bytes.size())
        .bindInt(3, std::time(nullptr))
        .run();
}

void checkSettingsSize(std::size_t size, const std::string& context) {
    if (size > kMaxSettingsBytes) {
        throw RecordTooLarge(context + ": " + std::to_string(size) + " bytes, more than the " +
                             std::to_string(kMaxSettingsBytes) + " accepted");
    }
}

SettingsVersions writeSettingsVersioned(Connection& connection, const std::string& key,
                                        const std::string& bytes, const std::string& context) {
    SettingsVersions versions;
    versions.before = readSettingsVersion(connection, key, context);
    writeSettingsBytes(connection, key, bytes, context);
    versions.after = readSettingsVersion(connection, key, context);
    return versions;
}

qz::proto::toolkitStruct parseSettingsRecord(const std::optional<std::string>& bytes,
                                             const std::string& context) {
    qz::proto::toolkitStruct record;
    if (!bytes) {
        return record;
    }
    checkSettingsSize(bytes->size(), context);
    if (!record.ParseFromString(*bytes)) {
        throw CdsError(context + " does not parse (" + std::to_string(bytes->size()) + " bytes)");
    }
    return record;
}

std::string serializeSettingsRecord(const qz::proto::toolkitStruct& value,
                                    const std::string& context) {
    std::string bytes;
    if (!value.SerializeToString(&bytes)) {
        throw CdsError(context + " cannot be serialized");
    }
    checkSettingsSize(bytes.size(), context);
    return bytes;
}

} // namespace cdsapi
