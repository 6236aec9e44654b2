#pragma once

#include "qz/proto/messages.pb.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace cardforms {

// A settings record from its protobuf JSON form (field names as in the .proto file or their
// camel-case JSON names). Stricter than protobuf's reader, so that nothing the user wrote is
// bent or dropped: unknown fields, a field or key given twice, an array inside an array, and a
// value of the wrong JSON type (a string or number for a boolean, a string or fraction for an
// integer, an integer out of the field's range) are refused. null stands for a field left out,
// as in protobuf JSON, but not for an array element. A list longer than a record under `key`
// could hold (see settingsJsonLimits) is refused where it overflows, without reading on; the
// reading takes time linear in the text's size. Throws InputError naming the JSON path.
qz::proto::toolkitStruct settingsFromJson(const std::string& json, const std::string& key = {});

// The protobuf JSON form with the .proto field names, indented, primitive fields printed even
// when zero so that a wrapper reads {"value": false} rather than {}.
std::string settingsToJson(const qz::proto::toolkitStruct& record);

// One field that differs between two versions of a record: its path as in the printed JSON
// ("power_misc.device_overheated.threshold.value", "schedule_service.battery_test[1].enable.value")
// and its value in each (null where the version has no such field: a schedule added or removed).
struct SettingsFieldChange {
    std::string field;
    nlohmann::ordered_json before;
    nlohmann::ordered_json after;
};

// The fields that differ from one version's wire bytes to the next's, in the order printed
// (every field counts, a zero too); throws InputError when either does not parse.
std::vector<SettingsFieldChange> settingsFieldChanges(const std::string& beforeBytes,
                                                      const std::string& afterBytes);

// A settings record from raw wire bytes; throws InputError when they do not parse.
qz::proto::toolkitStruct settingsFromBytes(const std::string& bytes);

} // namespace cardforms
