#include "ValueColumns.h"

#include "cdsapi/Types.h"

namespace cdsapi {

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
        statement.bindReal(kindIndex + 1, value.as_float());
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
        return qz::CValue(static_cast<float>(statement.columnReal(payload)));
    default:
        throw CdsError(context + ": unknown value kind " + std::to_string(kind));
    }
}

} // namespace cdsapi
