#include "cardforms/ValueText.h"

#include "cardforms/Errors.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace cardforms {
namespace {

using Kind = qz::CValue::Kind;

constexpr const char* kKindList = "bool, int32, uint32 or float";

// What each kind accepts, said with a value it refuses.
const char* acceptedText(Kind kind) {
    switch (kind) {
    case Kind::Boolean:
        return "true or false";
    case Kind::Int32:
        return "a whole number from -2147483648 to 2147483647";
    case Kind::UInt32:
        return "a whole number from 0 to 4294967295";
    case Kind::Float:
        return "a number such as 52.5, -3 or 1e-3";
    case Kind::Empty:
        break;
    }
    return "no value";
}

[[noreturn]] void invalidValue(const std::string& text, Kind kind) {
    throw InputError("invalid " + std::string(qz::CValue::kindName(kind)) + " value " +
                     quoteInput(text) + " (expected " + acceptedText(kind) + ")");
}

// Decimal digits with an optional leading minus when `allowMinus`, nothing else.
bool isDecimal(const std::string& text, bool allowMinus) {
    const std::size_t start = allowMinus && !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
}

bool fitsFloat(double value) {
    return std::isnan(value) || std::fabs(value) <= std::numeric_limits<float>::max();
}

} // namespace

Kind parseKind(const std::string& text) {
    for (const Kind kind : {Kind::Boolean, Kind::Int32, Kind::UInt32, Kind::Float}) {
        if (text == qz::CValue::kindName(kind)) {
            return kind;
        }
    }
    throw InputError("invalid kind " + quoteInput(text) + " (expected " + kKindList + ")");
}

qz::CValue parseValue(const std::string& text, Kind kind) {
    errno = 0;
    switch (kind) {
    case Kind::Boolean:
        if (text == "true" || text == "false") {
            return qz::CValue(text == "true");
        }
        break;
    case Kind::Int32:
        if (isDecimal(text, true)) {
            const long long value = std::strtoll(text.c_str(), nullptr, 10);
            if (errno != ERANGE && value >= std::numeric_limits<std::int32_t>::min() &&
                value <= std::numeric_limits<std::int32_t>::max()) {
                return qz::CValue(static_cast<std::int32_t>(value));
            }
        }
        break;
    case Kind::UInt32:
        if (isDecimal(text, false)) {
            const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
            if (errno != ERANGE && value <= std::numeric_limits<std::uint32_t>::max()) {
                return qz::CValue(static_cast<std::uint32_t>(value));
            }
        }
        break;
    case Kind::Float: {
        // strtof skips leading blanks and accepts hex forms; neither is what an operator means.
        if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) ||
            text.find_first_of("xX") != std::string::npos) {
            break;
        }
        char* end = nullptr;
        const float value = std::strtof(text.c_str(), &end);
        const bool overflow = errno == ERANGE && std::isinf(value);
        if (*end == '\0' && !overflow) {
            return qz::CValue(value);
        }
        break;
    }
    case Kind::Empty:
        throw InputError("a value of kind empty cannot be written");
    }
    invalidValue(text, kind);
}

std::string formatValue(const qz::CValue& value) {
    return value.toString();
}

qz::CValue valueFromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object() || json.size() != 1) {
        throw InputError("a channel value must be an object with one member, the kind (" +
                         std::string(kKindList) + "), e.g. {\"float\":25.0}; got " + json.dump());
    }
    const auto member = json.begin();
    const std::string& name = member.key();
    const auto& value = member.value();
    const Kind kind = parseKind(name);
    const auto bad = [&]() -> InputError {
        return InputError("invalid " + name + " value " + showInput(value.dump()));
    };
    switch (kind) {
    case Kind::Boolean:
        if (!value.is_boolean()) {
            throw bad();
        }
        return qz::CValue(value.get<bool>());
    case Kind::Int32:
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
                throw bad();
            }
            return qz::CValue(static_cast<std::int32_t>(number));
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number < std::numeric_limits<std::int32_t>::min() ||
                number > std::numeric_limits<std::int32_t>::max()) {
                throw bad();
            }
            return qz::CValue(static_cast<std::int32_t>(number));
        }
        throw bad();
    case Kind::UInt32:
        if (!value.is_number_unsigned() ||
            value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            throw bad();
        }
        return qz::CValue(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
    case Kind::Float:
        if (!value.is_number() || !fitsFloat(value.get<double>())) {
            throw bad();
        }
        return qz::CValue(static_cast<float>(value.get<double>()));
    case Kind::Empty:
        break;
    }
    throw bad();
}

nlohmann::ordered_json valueJson(const qz::CValue& value) {
    switch (value.kind()) {
    case qz::CValue::Boolean:
        return value.as_bool();
    case qz::CValue::Int32:
        return value.as_int32();
    case qz::CValue::UInt32:
        return value.as_uint32();
    case qz::CValue::Float:
        return std::isfinite(value.as_float()) ? nlohmann::ordered_json(value.as_float())
                                               : nlohmann::ordered_json(nullptr);
    default:
        return nullptr;
    }
}

} // namespace cardforms
