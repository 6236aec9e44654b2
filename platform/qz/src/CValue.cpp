#include "qz/CValue.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace qz {
namespace {

[[noreturn]] void emptyError(const char* target) {
    throw CValueError(fmt::format("CValue: cannot read an empty value as {}", target));
}

[[noreturn]] void rangeError(const CValue& value, const char* target) {
    throw CValueError(fmt::format("CValue: the {} value {} does not fit {}",
                                  CValue::kindName(value.kind()), value.toString(), target));
}

// Range check of a float whose fraction is dropped towards zero; NaN fails every comparison.
bool floatFits(float value, double below, double above) {
    const double v = static_cast<double>(value);
    return v > below && v < above;
}

constexpr double kInt32Below = -2147483649.0; // -2^31 - 1
constexpr double kInt32Above = 2147483648.0;  // 2^31
constexpr double kUInt32Below = -1.0;
constexpr double kUInt32Above = 4294967296.0; // 2^32

} // namespace

CValue::CValue(bool value) : mKind(Boolean) {
    mPayload.b = value;
}
CValue::CValue(std::int32_t value) : mKind(Int32) {
    mPayload.i = value;
}
CValue::CValue(std::uint32_t value) : mKind(UInt32) {
    mPayload.u = value;
}
CValue::CValue(float value) : mKind(Float) {
    mPayload.f = value;
}

bool CValue::as_bool() const {
    switch (mKind) {
    case Boolean:
        return mPayload.b;
    case Int32:
        return mPayload.i != 0;
    case UInt32:
        return mPayload.u != 0;
    case Float:
        if (std::isnan(mPayload.f)) {
            rangeError(*this, "bool");
        }
        return mPayload.f != 0.0f;
    case Empty:
        break;
    }
    emptyError("bool");
}

std::int32_t CValue::as_int32() const {
    switch (mKind) {
    case Boolean:
        return mPayload.b ? 1 : 0;
    case Int32:
        return mPayload.i;
    case UInt32:
        if (mPayload.u > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            rangeError(*this, "int32");
        }
        return static_cast<std::int32_t>(mPayload.u);
    case Float:
        if (!floatFits(mPayload.f, kInt32Below, kInt32Above)) {
            rangeError(*this, "int32");
        }
        return static_cast<std::int32_t>(mPayload.f);
    case Empty:
        break;
    }
    emptyError("int32");
}

std::uint32_t CValue::as_uint32() const {
    switch (mKind) {
    case Boolean:
        return mPayload.b ? 1U : 0U;
    case Int32:
        if (mPayload.i < 0) {
            rangeError(*this, "uint32");
        }
        return static_cast<std::uint32_t>(mPayload.i);
    case UInt32:
        return mPayload.u;
    case Float:
        // Fractions go towards zero: -0.5 reads as 0, -1 does not fit.
        if (!floatFits(mPayload.f, kUInt32Below, kUInt32Above)) {
            rangeError(*this, "uint32");
        }
        return static_cast<std::uint32_t>(mPayload.f);
    case Empty:
        break;
    }
    emptyError("uint32");
}

float CValue::as_float() const {
    switch (mKind) {
    case Boolean:
        return mPayload.b ? 1.0f : 0.0f;
    case Int32:
        return static_cast<float>(mPayload.i);
    case UInt32:
        return static_cast<float>(mPayload.u);
    case Float:
        return mPayload.f;
    case Empty:
        break;
    }
    emptyError("float");
}

std::string CValue::toString() const {
    switch (mKind) {
    case Boolean:
        return mPayload.b ? "true" : "false";
    case Int32:
        return std::to_string(mPayload.i);
    case UInt32:
        return std::to_string(mPayload.u);
    case Float:
        return fmt::format("{}", mPayload.f);
    case Empty:
        break;
    }
    return "empty";
}

const char* CValue::kindName(Kind kind) {
    switch (kind) {
    case Empty:
        return "empty";
    case Boolean:
        return "bool";
    case UInt32:
        return "uint32";
    case Int32:
        return "int32";
    case Float:
        return "float";
    }
    return "unknown";
}

bool CValue::operator==(const CValue& other) const {
    if (mKind != other.mKind) {
        return false;
    }
    switch (mKind) {
    case Boolean:
        return mPayload.b == other.mPayload.b;
    case Int32:
        return mPayload.i == other.mPayload.i;
    case UInt32:
        return mPayload.u == other.mPayload.u;
    case Float:
        return mPayload.f == other.mPayload.f;
    case Empty:
        break;
    }
    return true;
}

} // namespace qz
