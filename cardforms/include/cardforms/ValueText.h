#pragma once

#include "qz/CValue.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace cardforms {

// "bool", "int32", "uint32" or "float"; throws InputError for anything else.
qz::CValue::Kind parseKind(const std::string& text);

// A value typed on the command line: "true"/"false", a decimal integer in range, or a float
// ("nan" and "inf" included, so that tests can feed them to the daemons). Throws InputError.
qz::CValue parseValue(const std::string& text, qz::CValue::Kind kind);

// What `get` prints: "true"/"false", a decimal integer, a float in shortest round-trip form.
std::string formatValue(const qz::CValue& value);

// A value for --json: a boolean or number as such, null when empty or not a finite number; a
// text beside it (formatValue) always says what the value is.
nlohmann::ordered_json valueJson(const qz::CValue& value);

// A fixture value: exactly one of {"bool":true}, {"int32":-1}, {"uint32":16}, {"float":25.0}.
// Throws InputError naming what is wrong.
qz::CValue valueFromJson(const nlohmann::ordered_json& json);

} // namespace cardforms
