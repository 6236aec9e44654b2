#pragma once

#include <cstdint>
#include <string>

namespace cdsctl {

// Local time as "%Y-%m-%d %H:%M:%S"; the number itself when the C library cannot convert it.
std::string formatTime(std::int64_t secondsSinceEpoch);

} // namespace cdsctl
