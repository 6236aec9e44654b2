#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orx::common::lwjson {

enum class Options : int {
    None = 0,
    Strict = 1, // no comments, no trailing commas
};

// A read-only view of one value of a parsed JSON document.
class Deserializer {
public:
    // Parses the whole text; throws std::runtime_error on malformed text.
    Deserializer(const std::string& text, Options options);
    Deserializer(int options) = delete;

    // The member's reader; throws std::runtime_error when this is not an object or the member
    // is missing.
    Deserializer getMember(const std::string& name) const;
    bool isObject() const;
    bool isArray() const;

    // The value's text: a number or a string's contents as written, "true", "false", "null".
    std::string valueText() const;

    // The value text read as a decimal unsigned 64-bit number by the rules of std::stoull
    // (std::invalid_argument or std::out_of_range from it); a number above 65535 throws
    // std::out_of_range("lwjson::deserializer \"<key>\" value out of range").
    std::uint16_t toUInt16(std::string_view key = {}) const;

private:
    struct Document;
    Deserializer(std::shared_ptr<const Document> document, const void* node);

    std::shared_ptr<const Document> mDocument;
    const void* mNode; // the nlohmann::json value inside mDocument
};

} // namespace orx::common::lwjson
