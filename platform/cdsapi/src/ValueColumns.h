#pragma once

#include "Statement.h"
#include "qz/CValue.h"

#include <cstdint>
#include <string>

namespace cdsapi {

// How a channel value is stored: its kind number in one column and its payload in the next
// (NULL when empty, an integer for booleans and integers, a real for floats, and for a NaN float
// its bit pattern as a 4-byte little-endian blob, since SQLite stores a NaN real as NULL).
void bindValue(Statement& statement, int kindIndex, const qz::CValue& value);
// A value read from its columns, or why it could not be (`fault`, and the value empty).
struct ValueRead {
    qz::CValue value;
    std::string fault; // "value of kind uint32 stored as text"; empty when read
};
// Reads the value from the columns `kindColumn` and `kindColumn + 1`, as this library writes it:
// refused, never coerced, when the kind is unknown, when the payload is missing or stored as
// another type than the kind's (text, a blob, a real where an integer belongs: another writer's),
// or when an integer does not fit its kind (-60 or 2^32 + 100 for a uint32, 2 for a bool). A float
// takes an integer payload too, as the sqlite3 shell stores 45 for 45.0.
ValueRead tryReadValue(const Statement& statement, int kindColumn);
// The same, throwing CdsError with `context` and the fault for a value that cannot be read.
qz::CValue readValue(const Statement& statement, int kindColumn, const std::string& context);

} // namespace cdsapi
