#include "cardalarmd/manager/HighTickPlan.h"

#include <algorithm>

namespace orx::kivpowermisc {

int ticksUntilDue(std::time_t lastRun, std::int32_t interval,
                  std::chrono::system_clock::time_point now, std::chrono::milliseconds tick,
                  int maxTicks) {
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    const nanoseconds sinceEpoch = duration_cast<nanoseconds>(now.time_since_epoch());
    if (lastRun > duration_cast<seconds>(sinceEpoch).count() || tick.count() <= 0 || maxTicks < 1) {
        return 1;
    }
    const nanoseconds lastRunAt = seconds(lastRun);
    // isDue() compares whole seconds: the task is due from the start of second lastRun +
    // interval. A tick that comes earlier than that by any fraction finds it not due, so the
    // count rounds up.
    const nanoseconds untilDue = lastRunAt + seconds(interval) - sinceEpoch;
    if (untilDue.count() <= 0) {
        return 1;
    }
    const std::int64_t period = nanoseconds(tick).count();
    const std::int64_t ticks = (untilDue.count() + period - 1) / period;
    return static_cast<int>(std::clamp<std::int64_t>(ticks, 1, maxTicks));
}

} // namespace orx::kivpowermisc
