#pragma once

#include <cstdint>
#include <string>

namespace cdsapi::detail {

// A name as it appears in error texts.
inline std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// Ids are stored in SQLite's signed 64-bit integer column.
inline std::int64_t asColumn(std::uint64_t id) {
    return static_cast<std::int64_t>(id);
}

// Ids beyond the signed 64-bit range (kInvalidId among them) can name nothing in the store.
inline bool storable(std::uint64_t id) {
    return id <= static_cast<std::uint64_t>(INT64_MAX);
}

} // namespace cdsapi::detail
