#include "batterytestd/schedule/Calendar.h"

#include <algorithm>
#include <limits>

namespace orx::kivscheduleservice {

void addOneMonthClampingDay(std::tm& tm, unsigned startDay) {
    tm.tm_mon += 1;
    if (tm.tm_mon > 11) {
        tm.tm_mon = 0;
        tm.tm_year += 1;
    }
    const auto length = static_cast<unsigned>(daysInMonth(tm.tm_year + 1900, tm.tm_mon));
    tm.tm_mday = static_cast<int>(std::min(length, startDay));
}

bool fitsSettings(std::int64_t time) {
    return time >= std::numeric_limits<std::int32_t>::min() &&
           time <= std::numeric_limits<std::int32_t>::max();
}

} // namespace orx::kivscheduleservice
