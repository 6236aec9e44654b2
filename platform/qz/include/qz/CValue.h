#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qz {

// Thrown by the conversions of an empty value or of a value that does not fit the asked type.
class CValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A tagged value as carried by a channel: a kind number and a payload.
class CValue {
public:
    // Kind numbers are part of the stored format: never renumber them.
    enum Kind : std::uint32_t {
        Empty = 0,
        Boolean = 1,
        UInt32 = 3,
        Int32 = 4,
        Float = 5,
    };

    CValue() = default;
    explicit CValue(bool value);
    explicit CValue(std::int32_t value);
    explicit CValue(std::uint32_t value);
    explicit CValue(float value);

    Kind kind() const { return mKind; }
    bool empty() const { return mKind == Empty; }

    // Conversions between the numeric kinds; a float loses its fraction towards zero. An empty
    // value, a negative or too large number for an unsigned or signed target, or a NaN for an
    // integer or boolean target throws CValueError.
    bool as_bool() const;
    std::int32_t as_int32() const;
    std::uint32_t as_uint32() const;
    float as_float() const;

    // "true"/"false", a decimal integer, a float in shortest round-trip form, or "empty".
    std::string toString() const;
    static const char* kindName(Kind kind);

    bool operator==(const CValue& other) const;
    bool operator!=(const CValue& other) const { return !(*this == other); }

private:
    Kind mKind = Empty;
    union {
        bool b;
        std::int32_t i;
        std::uint32_t u;
        float f;
    } mPayload{};
};

} // namespace qz
