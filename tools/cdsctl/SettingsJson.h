#pragma once

#include "qz/proto/messages.pb.h"

#include <string>

namespace cdsctl {

// A settings record from its protobuf JSON form (field names as in the .proto file or their
// camel-case JSON names). Unknown fields are refused. Throws InputError.
qz::proto::toolkitStruct settingsFromJson(const std::string& json);

// The protobuf JSON form with the .proto field names, indented, primitive fields printed even
// when zero so that a wrapper reads {"value": false} rather than {}.
std::string settingsToJson(const qz::proto::toolkitStruct& record);

// A settings record from raw wire bytes; throws InputError when they do not parse.
qz::proto::toolkitStruct settingsFromBytes(const std::string& bytes);

} // namespace cdsctl
