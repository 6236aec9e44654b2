#pragma once

#include "qz/proto/messages.pb.h"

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

// The record's versions around one write of it.
struct SettingsVersions {
    std::int64_t before = 0;
    std::int64_t after = 0;
};
// writeSettingsBytes, with the versions before and after: what an own write tells the
// subscriptions.
SettingsVersions writeSettingsVersioned(Connection& connection, const std::string& key,
                                        const std::string& bytes, const std::string& context);

// The record held by `bytes`; an envelope of defaults for a key not stored (nullopt). CdsError
// for bytes that do not parse, RecordTooLarge for too many. No lock needed.
qz::proto::toolkitStruct parseSettingsRecord(const std::optional<std::string>& bytes,
                                             const std::string& context);
// The record's wire bytes; CdsError when it cannot be serialized, RecordTooLarge when too large.
std::string serializeSettingsRecord(const qz::proto::toolkitStruct& value,
                                    const std::string& context);

// RecordTooLarge when a record of `size` bytes is larger than kMaxSettingsBytes.
void checkSettingsSize(std::size_t size, const std::string& context);

} // namespace cdsapi
