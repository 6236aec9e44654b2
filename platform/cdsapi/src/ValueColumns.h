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
// Reads the value from the columns `kindColumn` and `kindColumn + 1`; throws CdsError with
// `context` for a kind this library does not know.
qz::CValue readValue(const Statement& statement, int kindColumn, const std::string& context);

} // namespace cdsapi
