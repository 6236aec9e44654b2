#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cdsapi {

class Connection;

// The settings table, for the accessors and the store administration alike: one statement per
// purpose, so each is prepared once per connection. The caller holds the connection's lock.

// The record's wire bytes; nullopt when the key is not stored. A record larger than
// kMaxSettingsBytes throws RecordTooLarge (see checkSettingsSize) without being loaded.
std::optional<std::string> readSettingsBytes(Connection& connection, const std::string& key,
                                             const std::string& context);
// The record's version; 0 when the key is not stored.
std::int64_t readSettingsVersion(Connection& connection, const std::string& key,
                                 const std::string& context);
// Stores the bytes under the key; the store's triggers give the row its new version.
void writeSettingsBytes(Connection& connection, const std::string& key, const std::string& bytes,
                        const std::string& context);

// RecordTooLarge when a record of `size` bytes is larger than kMaxSettingsBytes.
void checkSettingsSize(std::size_t size, const std::string& context);

} // namespace cdsapi
