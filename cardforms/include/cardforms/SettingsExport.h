#pragma once

#include "qz/proto/messages.pb.h"

#include <map>
#include <string>

namespace cardforms {

// The operator's settings of one card, for another: the alarms' thresholds and enable flags
// (KIV_POWER_MISC) and the battery-test schedules (KIV_SCHEDULE_SERVICE), without what belongs
// to this card's battery (its installation date and lifetime) or to its own history (each
// schedule's last start).
inline constexpr const char* kSettingsExportFormat = "powercard-settings 1";

// The records an export carries, by key.
using SettingsRecords = std::map<std::string, qz::proto::toolkitStruct>;

// `record` (stored under `key`) without what belongs to this card.
qz::proto::toolkitStruct exportedPart(const std::string& key, qz::proto::toolkitStruct record);

// The record to store under `key` on a card whose record is `current`, for the `imported` one:
// what the import carries, with what belongs to this card kept from `current` (the battery's
// installation date and lifetime; the last start of a schedule of the same id, none for another).
qz::proto::toolkitStruct importedRecord(const std::string& key,
                                        const qz::proto::toolkitStruct& current,
                                        const qz::proto::toolkitStruct& imported);

// The export document: {"format": kSettingsExportFormat, "records": {KEY: record JSON, ...}}.
std::string exportJson(const SettingsRecords& records);

// An export document read back; refuses another format, a key an export does not carry and a
// record that does not validate (settingsFromJson), with InputError naming where.
SettingsRecords readExport(const std::string& text);

} // namespace cardforms
