#pragma once

#include <cstdint>

namespace orx::kivscheduleservice {

// A schedule is due from this many seconds before its start time...
constexpr std::int64_t kDueBefore = 15;
// ...to this many seconds after it, both ends included. Passes come every 15 s, so every start
// time is seen by at least one pass inside its window.
constexpr std::int64_t kDueAfter = 14;
// A start time further than this in the past was missed.
constexpr std::int64_t kMissedAfter = 15;

// Times in 64-bit arithmetic, so that a start time near the end of the 32-bit range cannot wrap.
bool isDue(std::int64_t startTime, std::int64_t now);
bool isMissed(std::int64_t startTime, std::int64_t now);

} // namespace orx::kivscheduleservice
