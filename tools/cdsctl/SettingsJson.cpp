#include "SettingsJson.h"

#include "Errors.h"

#include <google/protobuf/util/json_util.h>

namespace cdsctl {

qz::proto::toolkitStruct settingsFromJson(const std::string& json) {
    qz::proto::toolkitStruct record;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    const auto status = google::protobuf::util::JsonStringToMessage(json, &record, options);
    if (!status.ok()) {
        // The parser's message goes on with an excerpt and a caret line: keep the first line.
        const std::string message(status.message());
        throw InputError("invalid settings JSON: " + message.substr(0, message.find('\n')));
    }
    return record;
}

std::string settingsToJson(const qz::proto::toolkitStruct& record) {
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = true;
    options.always_print_primitive_fields = true;
    options.preserve_proto_field_names = true;
    std::string json;
    const auto status = google::protobuf::util::MessageToJsonString(record, &json, options);
    if (!status.ok()) {
        throw InputError("cannot print the settings record as JSON: " +
                         std::string(status.message()));
    }
    return json;
}

qz::proto::toolkitStruct settingsFromBytes(const std::string& bytes) {
    qz::proto::toolkitStruct record;
    if (!record.ParseFromString(bytes)) {
        throw InputError("invalid settings record: the bytes do not parse as a toolkitStruct");
    }
    return record;
}

} // namespace cdsctl
