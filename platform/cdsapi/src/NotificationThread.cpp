#include "NotificationThread.h"

#include <atomic>
#include <cstdint>
#include <unistd.h>

namespace cdsapi::notificationThread {
namespace {

thread_local bool tCurrent = false;
std::atomic<int> gWakeFd{-1};

} // namespace

bool current() {
    return tCurrent;
}

void wake() {
    if (const int fd = gWakeFd.load(); fd >= 0) {
        const std::uint64_t one = 1;
        // An eventfd write cannot fail short of a bug; a lost wake-up is caught at the next one.
        [[maybe_unused]] const ssize_t woken = write(fd, &one, sizeof one);
    }
}

void enter() {
    tCurrent = true;
}

void setWakeFd(int fd) {
    gWakeFd.store(fd);
}

} // namespace cdsapi::notificationThread
