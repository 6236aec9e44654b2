#include "orx/common/time/ClockChangeWatch.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

using orx::common::time::ClockChangeWatch;

bool readable(const ClockChangeWatch& watch, int timeoutMs = 0) {
    pollfd descriptor{watch.fd(), POLLIN, 0};
    return ::poll(&descriptor, 1, timeoutMs) == 1 && (descriptor.revents & POLLIN) != 0;
}

// The machine's clock is never set here: simulateSet() stands for the kernel's report.
TEST(ClockChangeWatchTest, TellsEachSetOnceAndWatchesOn) {
    ClockChangeWatch watch;
    ASSERT_GE(watch.fd(), 0) << "no timerfd on this machine";
    EXPECT_FALSE(readable(watch));
    for (int set = 1; set <= 2; ++set) {
        SCOPED_TRACE(set);
        watch.simulateSet();
        EXPECT_TRUE(readable(watch, 5000));
        EXPECT_TRUE(watch.takeChange());
        // Told once: armed again, quiet until the next change.
        EXPECT_FALSE(readable(watch));
        EXPECT_FALSE(watch.takeChange());
    }
}

} // namespace
