#include "SettingsRows.h"

#include "Connection.h"
#include "cdsapi/Types.h"

#include <ctime>

namespace cdsapi {

std::optional<std::string> readSettingsBytes(Connection& connection, const std::string& key,
                                             const std::string& context) {
    Statement query = connection.statement("SELECT value FROM settings WHERE key = ?1", context);
    if (!query.bindText(1, key).step()) {
        return std::nullopt;
    }
    return query.columnBlob(0);
}

std::int64_t readSettingsVersion(Connection& connection, const std::string& key,
                                 const std::string& context) {
    Statement query = connection.statement("SELECT version FROM settings WHERE key = ?1", context);
    return query.bindText(1, key).step() ? query.columnInt(0) : 0;
}

void writeSettingsBytes(Connection& connection, const std::string& key, const std::string& bytes,
                        const std::string& context) {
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
        throw CdsError(context + ": " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(kMaxSettingsBytes) + " accepted");
    }
}

} // namespace cdsapi
