#pragma once

#include <cstddef>

namespace qz {

// The most battery-test schedules a "KIV_SCHEDULE_SERVICE" record may hold (after its first
// element, which is never used). A card's settings page lists a few dozen; the operator's tool
// refuses more, and the daemon keeps its last good schedules when a record with more appears.
constexpr std::size_t kMaxBatteryTestSchedules = 1000;

} // namespace qz
