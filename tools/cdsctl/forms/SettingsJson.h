#pragma once

#include "qz/proto/messages.pb.h"

#include <string>

namespace cdsctl {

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

// A settings record from raw wire bytes; throws InputError when they do not parse.
qz::proto::toolkitStruct settingsFromBytes(const std::string& bytes);

} // namespace cdsctl
