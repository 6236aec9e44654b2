#include "ValueColumns.h"

#include "cdsapi/Types.h"

#include <cmath>
#include <cstring>
#include <limits>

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

// The float of a NaN's bit pattern; a fault for a blob of another size.
ValueRead floatFromBits(const std::string& bytes) {
    if (bytes.size() != kFloatBytes) {
        return {{},
                "float value of " + std::to_string(bytes.size()) + " bytes instead of " +
                    std::to_string(kFloatBytes)};
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kFloatBytes; ++i) {
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return {qz::CValue(value), {}};
}

const char* storageName(Statement::Storage storage) {
    switch (storage) {
    case Statement::Storage::Integer:
        return "an integer";
    case Statement::Storage::Real:
        return "a real";
    case Statement::Storage::Text:
        return "text";
    case Statement::Storage::Blob:
        return "a blob";
    case Statement::Storage::Null:
        break;
    }
    return "null";
}

std::string kindText(qz::CValue::Kind kind) {
    return std::string("value of kind ") + qz::CValue::kindName(kind);
}

// An integer payload of an integer kind, when it lies in [lowest, highest].
template <typename T>
ValueRead integerOf(qz::CValue::Kind kind, std::int64_t number, std::int64_t lowest,
                    std::int64_t highest) {
    if (number < lowest || number > highest) {
        return {{}, kindText(kind) + " out of its range: " + std::to_string(number)};
    }
    return {qz::CValue(static_cast<T>(number)), {}};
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

ValueRead tryReadValue(const Statement& statement, int kindColumn) {
    const std::int64_t number = statement.columnInt(kindColumn);
    const int payload = kindColumn + 1;
    const Statement::Storage storage = statement.storage(payload);
    if (number != qz::CValue::Empty && storage == Statement::Storage::Null) {
        return {{}, "value of kind " + std::to_string(number) + " has no payload"};
    }
    const auto kind = static_cast<qz::CValue::Kind>(number);
    const bool integer = storage == Statement::Storage::Integer;
    switch (number) {
    case qz::CValue::Empty:
        return {};
    case qz::CValue::Float:
        if (storage == Statement::Storage::Blob) {
            return floatFromBits(statement.columnBlob(payload));
        }
        if (storage == Statement::Storage::Real || integer) {
            return {qz::CValue(static_cast<float>(statement.columnReal(payload))), {}};
        }
        break;
    case qz::CValue::Boolean:
        if (integer) {
            return integerOf<bool>(kind, statement.columnInt(payload), 0, 1);
        }
        break;
    case qz::CValue::Int32:
        if (integer) {
            return integerOf<std::int32_t>(kind, statement.columnInt(payload),
                                           std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max());
        }
        break;
    case qz::CValue::UInt32:
        if (integer) {
            return integerOf<std::uint32_t>(kind, statement.columnInt(payload), 0,
                                            std::numeric_limits<std::uint32_t>::max());
        }
        break;
    default:
        return {{}, "unknown value kind " + std::to_string(number)};
    }
    return {{}, kindText(kind) + " stored as " + storageName(storage)};
}

qz::CValue readValue(const Statement& statement, int kindColumn, const std::string& context) {
    ValueRead read = tryReadValue(statement, kindColumn);
    if (!read.fault.empty()) {
        throw CdsError(context + ": " + read.fault);
    }
    return read.value;
}

} // namespace cdsapi
