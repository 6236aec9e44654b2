#include "orx/common/lwjson/Deserializer.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>

namespace orx::common::lwjson {

using Json = nlohmann::json;

struct Deserializer::Document {
    Json root;
};

namespace {

// Builds the tree like the library's own parser, but keeps a fractional or exponent number as
// the text it was written with: the library would turn it into a double, so that a number too
// large for 64 bits (18446744073709551616) would read back as "1.8446744073709552e+19".
class TextPreservingSax : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;

    bool number_float(number_float_t /*value*/, const string_t& text) {
        string_t copy = text;
        return string(copy);
    }
};

const Json& node(const void* p) {
    return *static_cast<const Json*>(p);
}

} // namespace

Deserializer::Deserializer(const std::string& text, Options options) {
    auto document = std::make_shared<Document>();
    TextPreservingSax sax(document->root);
    const bool ignoreComments = options != Options::Strict;
    try {
        Json::sax_parse(text, &sax, Json::input_format_t::json, true, ignoreComments);
    } catch (const Json::exception& e) {
        throw std::runtime_error(std::string("lwjson::deserializer: ") + e.what());
    }
    mNode = &document->root;
    mDocument = std::move(document);
}

Deserializer::Deserializer(std::shared_ptr<const Document> document, const void* node)
    : mDocument(std::move(document)), mNode(node) {}

Deserializer Deserializer::getMember(const std::string& name) const {
    const Json& value = node(mNode);
    if (!value.is_object()) {
        throw std::runtime_error("lwjson::deserializer \"" + name +
                                 "\": cannot get a member of a scalar or array");
    }
    const auto found = value.find(name);
    if (found == value.end()) {
        throw std::runtime_error("lwjson::deserializer \"" + name + "\": no such member");
    }
    return Deserializer(mDocument, &*found);
}

bool Deserializer::isObject() const {
    return node(mNode).is_object();
}

bool Deserializer::isArray() const {
    return node(mNode).is_array();
}

std::string Deserializer::valueText() const {
    const Json& value = node(mNode);
    if (value.is_string()) {
        return value.get_ref<const std::string&>();
    }
    return value.dump();
}

std::uint16_t Deserializer::toUInt16(std::string_view key) const {
    constexpr unsigned long long kMax = 65535;
    const unsigned long long number = std::stoull(valueText(), nullptr, 10);
    if (number > kMax) {
        throw std::out_of_range("lwjson::deserializer \"" + std::string(key) +
                                "\" value out of range");
    }
    return static_cast<std::uint16_t>(number);
}

} // namespace orx::common::lwjson
