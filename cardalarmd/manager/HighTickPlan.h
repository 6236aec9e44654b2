#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace orx::kivpowermisc {

// How many ticks of the high-priority timer pass before a task that last ran at `lastRun` (wall
// clock, whole seconds) with `interval` seconds can be due, counted from a tick at `now`: the
// ticks in between would find it not due, so the timer may sleep through them. At least 1 (the
// next tick), at most `maxTicks`. A last run later than `now` means the clock was set back: the
// task is due at the next tick.
int ticksUntilDue(std::time_t lastRun, std::int32_t interval,
                  std::chrono::system_clock::time_point now, std::chrono::milliseconds tick,
                  int maxTicks);

} // namespace orx::kivpowermisc
