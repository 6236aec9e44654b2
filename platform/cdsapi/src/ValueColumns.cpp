#include "ValueColumns.h"

#include "cdsapi/Types.h"

#include <cmath>
#include <cstring>

namespace cdsapi {
namespace {

constexpr std::size_t kFloatBytes = 4;

// A float goes into a REAL payload, readable by any SQLite tool, except NaN: SQLite turns a NaN
// REAL into NULL. A NaN is kept as its bit pattern, a little-endian 4-byte blob.
std::string floatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string bytes(kFloatBytes, '\0');
    for (std::size_t i = 0; i < kFloatBytes; ++i) {
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xffU);
    }
    return bytes;
}

float floatFromBits(const std::string& bytes, const std::string& context) {
    if (bytes.size() != kFloatBytes) {
        throw CdsError(context + ": float value of " + std::to_string(bytes.size()) +
                       " bytes instead of " + std::to_string(kFloatBytes));
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kFloatBytes; ++i) {
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

void bindValue(Statement& statement, int kindIndex, const qz::CValue& value) {
    statement.bindInt(kindIndex, value.kind());
    switch (value.kind()) {
    case qz::CValue::Boolean:
        statement.bindInt(kindIndex + 1, value.as_bool() ? 1 : 0);
        break;
    case qz::CValue::Int32:
        statement.bindInt(kindIndex + 1, value.as_int32());
        break;
    case qz::CValue::UInt32:
        statement.bindInt(kindIndex + 1, value.as_uint32());
        break;
    case qz::CValue::Float:
        if (std::isnan(value.as_float())) {
            const std::string bytes = floatBits(value.as_float());
            statement.bindBlob(kindIndex + 1, bytes.data(), bytes.size());
        } else {
            statement.bindReal(kindIndex + 1, value.as_float());
        }
        break;
    case qz::CValue::Empty:
        statement.bindNull(kindIndex + 1);
        break;
    }
}

qz::CValue readValue(const Statement& statement, int kindColumn, const std::string& context) {
    const std::int64_t kind = statement.columnInt(kindColumn);
    const int payload = kindColumn + 1;
    if (kind != qz::CValue::Empty && statement.isNull(payload)) {
        throw CdsError(context + ": value of kind " + std::to_string(kind) + " has no payload");
    }
    switch (kind) {
    case qz::CValue::Empty:
        return qz::CValue();
    case qz::CValue::Boolean:
        return qz::CValue(statement.columnInt(payload) != 0);
    case qz::CValue::Int32:
        return qz::CValue(static_cast<std::int32_t>(statement.columnInt(payload)));
    case qz::CValue::UInt32:
        return qz::CValue(static_cast<std::uint32_t>(statement.columnInt(payload)));
    case qz::CValue::Float:
        if (statement.isBlob(payload)) {
            return qz::CValue(floatFromBits(statement.columnBlob(payload), context));
        }
        return qz::CValue(static_cast<float>(statement.columnReal(payload)));
    default:
        throw CdsError(context + ": unknown value kind " + std::to_string(kind));
    }
}

} // namespace cdsapi
