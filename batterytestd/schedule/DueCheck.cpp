#include "batterytestd/schedule/DueCheck.h"

namespace orx::kivscheduleservice {

bool isDue(std::int64_t startTime, std::int64_t now) {
    return startTime - kDueBefore <= now && now <= startTime + kDueAfter;
}

bool isMissed(std::int64_t startTime, std::int64_t now) {
    return startTime + kMissedAfter < now;
}

} // namespace orx::kivscheduleservice
