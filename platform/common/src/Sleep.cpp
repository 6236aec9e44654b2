#include "orx/common/time/Sleep.h"

#include <cerrno>
#include <ctime>

namespace orx::common::time {

void sleepFor(std::chrono::milliseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec left{static_cast<std::time_t>(seconds.count()),
                  static_cast<long>((duration - seconds).count() * 1000000)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace orx::common::time
