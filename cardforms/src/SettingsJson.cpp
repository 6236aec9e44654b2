#include "cardforms/SettingsJson.h"

#include "cardforms/Errors.h"
#include "cardforms/JsonTree.h"
#include "cardforms/SettingsLimits.h"
#include "qz/reflect/messages.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace cardforms {
namespace {

// Ordered, so that faults are named in the order they are written.
using json = nlohmann::ordered_json;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

[[noreturn]] void refuse(const std::string& path, const std::string& what) {
    if (path.empty()) {
        throw InputError("invalid settings JSON: " + what);
    }
    // Input nested without end has a path to match: its innermost part is what tells.
    constexpr std::size_t kLimit = 200;
    const std::string shown =
        path.size() <= kLimit ? path : "..." + path.substr(path.size() - (kLimit - 3));
    throw InputError("invalid settings JSON: " + shown + ": " + what);
}

// Long input quoted back in a message is cut short.
std::string excerpt(std::string text, std::size_t limit = 60) {
    if (text.size() > limit) {
        text.resize(limit - 3);
        text += "...";
    }
    return text;
}

std::string describe(const json& value) {
    switch (value.type()) {
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "an array";
    case json::value_t::string:
        return "the string " + excerpt(value.dump(-1, ' ', true, json::error_handler_t::replace));
    default: // null, booleans and numbers read as written
        return value.dump();
    }
}

// nlohmann keeps one of two equal keys and protobuf the last: either way a value the user wrote
// would be dropped unseen, so the reader refuses a key given twice, wherever it is. A list longer
// than the record under `key` can hold stops the reading there.
json parseStrictly(const std::string& text, const std::string& key) {
    const JsonTreeLimits limits = settingsJsonLimits(key);
    try {
        return readJsonTree(text, limits);
    } catch (const JsonTreeError& error) {
        refuse(error.path(), error.what());
    }
}

template <typename T>
void checkInteger(const json& value, const std::string& path) {
    bool fits = false;
    if (value.is_number_unsigned()) {
        fits =
            value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        fits = number >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
               (number < 0 || static_cast<std::uint64_t>(number) <=
                                  static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
    }
    if (!fits) {
        refuse(path, "expected an integer from " + std::to_string(std::numeric_limits<T>::min()) +
                         " to " + std::to_string(std::numeric_limits<T>::max()) + ", got " +
                         describe(value));
    }
}

// settingsToJson prints 64-bit integers as decimal strings, so those read back; nothing looser.
template <typename T>
void checkInteger64(const json& value, const std::string& path) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
        if (text.size() > digits &&
            text.find_first_not_of("0123456789", digits) == std::string::npos) {
            try {
                checkInteger<T>(json::parse(text), path);
                return;
            } catch (const json::exception&) { // too long even for a double
            }
        }
    }
    checkInteger<T>(value, path);
}

// Protobuf prints the floating values that are not numbers as these strings.
bool isNonFiniteName(const json& value) {
    return value.is_string() && (value == "NaN" || value == "Infinity" || value == "-Infinity");
}

void checkMessage(const json& object, const Descriptor& type, const std::string& path);

// One value of a field: the field itself when singular, an element when repeated.
void checkValue(const json& value, const FieldDescriptor& field, const std::string& path) {
    switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_MESSAGE:
        if (!value.is_object()) {
            refuse(path, "expected an object, got " + describe(value));
        }
        checkMessage(value, *field.message_type(), path);
        return;
    case FieldDescriptor::CPPTYPE_BOOL:
        if (!value.is_boolean()) {
            refuse(path, "expected true or false, got " + describe(value));
        }
        return;
    case FieldDescriptor::CPPTYPE_INT32:
        return checkInteger<std::int32_t>(value, path);
    case FieldDescriptor::CPPTYPE_UINT32:
        return checkInteger<std::uint32_t>(value, path);
    case FieldDescriptor::CPPTYPE_INT64:
        return checkInteger64<std::int64_t>(value, path);
    case FieldDescriptor::CPPTYPE_UINT64:
        return checkInteger64<std::uint64_t>(value, path);
    case FieldDescriptor::CPPTYPE_FLOAT:
        if (!isNonFiniteName(value) &&
            !(value.is_number() && std::fabs(value.get<double>()) <= FLT_MAX)) {
            refuse(path, "expected a number in the float range, got " + describe(value));
        }
        return;
    case FieldDescriptor::CPPTYPE_DOUBLE:
        if (!isNonFiniteName(value) && !value.is_number()) {
            refuse(path, "expected a number, got " + describe(value));
        }
        return;
    case FieldDescriptor::CPPTYPE_STRING: // bytes too: protobuf checks the base64 itself
        if (!value.is_string()) {
            refuse(path, "expected a string, got " + describe(value));
        }
        return;
    case FieldDescriptor::CPPTYPE_ENUM: {
        const auto& names = *field.enum_type();
        if (value.is_string() &&
            names.FindValueByName(value.get_ref<const std::string&>()) != nullptr) {
            return;
        }
        if (value.is_number_integer()) { // as printed for a value the enum does not name
            return checkInteger<std::int32_t>(value, path);
        }
        std::string known;
        for (int i = 0; i < names.value_count(); ++i) {
            known += (i == 0 ? "" : ", ") + names.value(i)->name();
        }
        refuse(path, "expected one of " + known + " or a number, got " + describe(value));
    }
    }
}

void checkField(const json& value, const FieldDescriptor& field, const std::string& path) {
    if (value.is_null()) { // protobuf reads null as the field left out
        return;
    }
    if (field.is_map()) { // {"key": value}; protobuf checks the keys
        if (!value.is_object()) {
            refuse(path, "expected an object, got " + describe(value));
        }
        const auto& valueField = *field.message_type()->map_value();
        for (const auto& [key, item] : value.items()) {
            checkValue(item, valueField, jsonMember(path, key));
        }
        return;
    }
    if (!field.is_repeated()) {
        return checkValue(value, field, path);
    }
    if (!value.is_array()) {
        refuse(path, "expected an array, got " + describe(value));
    }
    // Protobuf would flatten [[a], [b]] into [a, b] and drop [[]] as nothing.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i].is_array()) {
            refuse(jsonElement(path, i), "an array inside an array");
        }
        checkValue(value[i], field, jsonElement(path, i));
    }
}

void checkMessage(const json& object, const Descriptor& type, const std::string& path) {
    // The well-known types have JSON forms of their own; the settings messages use none of them,
    // and protobuf checks them should one appear.
    if (type.file()->package() == "google.protobuf") {
        return;
    }
    std::set<const FieldDescriptor*> seen;
    for (const auto& [name, value] : object.items()) {
        const FieldDescriptor* field = type.FindFieldByName(name);
        for (int i = 0; field == nullptr && i < type.field_count(); ++i) {
            if (type.field(i)->json_name() == name) {
                field = type.field(i);
            }
        }
        const std::string at = jsonMember(path, name);
        if (field == nullptr) {
            std::string known;
            for (int i = 0; i < type.field_count(); ++i) {
                known += (i == 0 ? "" : ", ") + type.field(i)->name();
            }
            refuse(at, "unknown field (" + type.name() + " has " + known + ")");
        }
        if (!seen.insert(field).second) {
            refuse(at, "the field " + field->name() + " is given twice");
        }
        checkField(value, *field, at);
    }
}

} // namespace

qz::proto::toolkitStruct settingsFromJson(const std::string& text, const std::string& key) {
    const auto tree = parseStrictly(text, key);
    if (!tree.is_object()) {
        refuse("", "expected an object, got " + describe(tree));
    }
    checkMessage(tree, *qz::reflect::toolkitStruct::descriptor(), "");

    // The input is known to hold nothing protobuf would bend, so protobuf's own reading of it
    // gives the record exactly as before.
    qz::reflect::toolkitStruct reflected;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    const auto status = google::protobuf::util::JsonStringToMessage(text, &reflected, options);
    if (!status.ok()) {
        // The parser's message goes on with an excerpt and a caret line: keep the first line.
        const std::string message(status.message());
        throw InputError("invalid settings JSON: " + message.substr(0, message.find('\n')));
    }
    return settingsFromBytes(reflected.SerializeAsString());
}

namespace {

// An IntegerType wrapper printed with every field: {"min": 0, "max": 0, "value": 5}. min and max
// are not read by the daemons and zero in every record the card writes; a zero left out reads
// back as the same record (proto3 does not store it).
void dropZeroLimits(json& node) {
    if (node.is_array()) {
        for (auto& element : node) {
            dropZeroLimits(element);
        }
        return;
    }
    if (!node.is_object()) {
        return;
    }
    const bool wrapper =
        node.size() == 3 && node.contains("min") && node.contains("max") && node.contains("value");
    if (wrapper) {
        for (const char* limit : {"min", "max"}) {
            if (node[limit] == 0) {
                node.erase(limit);
            }
        }
        return;
    }
    for (auto& member : node.items()) {
        dropZeroLimits(member.value());
    }
}

// protobuf's JSON of the record, every field printed, as a tree in the order printed.
json printedTree(const qz::proto::toolkitStruct& record) {
    qz::reflect::toolkitStruct reflected;
    if (!reflected.ParseFromString(record.SerializeAsString())) {
        throw InputError("cannot print the settings record as JSON: it does not serialise");
    }
    google::protobuf::util::JsonPrintOptions options;
    options.always_print_primitive_fields = true;
    options.preserve_proto_field_names = true;
    std::string text;
    const auto status = google::protobuf::util::MessageToJsonString(reflected, &text, options);
    if (!status.ok()) {
        throw InputError("cannot print the settings record as JSON: " +
                         std::string(status.message()));
    }
    return readJsonTree(text);
}

// Each value that is not an object or array, with its path, in the order printed.
void flatten(const json& node, const std::string& path,
             std::vector<std::pair<std::string, const json*>>& leaves) {
    if (node.is_object()) {
        for (const auto& member : node.items()) {
            flatten(member.value(), jsonMember(path, member.key()), leaves);
        }
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i) {
            flatten(node[i], jsonElement(path, i), leaves);
        }
    } else {
        leaves.emplace_back(path, &node);
    }
}

} // namespace

std::string settingsToJson(const qz::proto::toolkitStruct& record) {
    // Printed as the other commands print (protobuf indents by one), without the zeros that
    // would otherwise fill every integer wrapper.
    json tree = printedTree(record);
    dropZeroLimits(tree);
    return tree.dump(2, ' ', false, json::error_handler_t::replace);
}

std::vector<SettingsFieldChange> settingsFieldChanges(const std::string& beforeBytes,
                                                      const std::string& afterBytes) {
    const json before = printedTree(settingsFromBytes(beforeBytes));
    const json after = printedTree(settingsFromBytes(afterBytes));
    std::vector<std::pair<std::string, const json*>> oldLeaves;
    std::vector<std::pair<std::string, const json*>> newLeaves;
    flatten(before, "", oldLeaves);
    flatten(after, "", newLeaves);
    std::map<std::string, const json*> old(oldLeaves.begin(), oldLeaves.end());
    std::vector<SettingsFieldChange> changes;
    for (const auto& [path, value] : newLeaves) {
        const auto found = old.find(path);
        if (found == old.end()) {
            changes.push_back({path, nullptr, *value});
        } else {
            if (*found->second != *value) {
                changes.push_back({path, *found->second, *value});
            }
            old.erase(found);
        }
    }
    for (const auto& [path, value] : oldLeaves) {
        if (old.count(path) != 0) { // in the old version only: a schedule removed
            changes.push_back({path, *value, nullptr});
        }
    }
    return changes;
}

qz::proto::toolkitStruct settingsFromBytes(const std::string& bytes) {
    qz::proto::toolkitStruct record;
    if (!record.ParseFromString(bytes)) {
        throw InputError("invalid settings record: the bytes do not parse as a toolkitStruct");
    }
    return record;
}

} // namespace cardforms
