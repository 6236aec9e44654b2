#include "cardalarmd/manager/HighTickPlan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace orx::kivpowermisc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

constexpr std::time_t kSecond = 1'800'000'000;

Clock::time_point at(std::time_t second, std::chrono::milliseconds fraction = 0ms) {
    return Clock::time_point(std::chrono::seconds(second)) + fraction;
}

TEST(HighTickPlanTest, SleepsUntilTheFirstTickThatCanFindTheTaskDue) {
    struct Case {
        const char* name;
        std::time_t lastRun;
        std::int32_t interval;
        Clock::time_point now;
        int maxTicks;
        int expected;
    };
    const std::vector<Case> cases{
        {"ran at this tick, early in the second", kSecond, 2, at(kSecond, 100ms), 30, 2},
        {"ran at this tick, late in the second", kSecond, 2, at(kSecond, 999ms), 30, 2},
        {"ran at this tick, on the second", kSecond, 2, at(kSecond), 30, 2},
        {"ran a tick ago", kSecond, 2, at(kSecond + 1, 300ms), 30, 1},
        {"due now", kSecond, 2, at(kSecond + 2, 300ms), 30, 1},
        {"long overdue", kSecond - 100, 2, at(kSecond), 30, 1},
        {"no interval", kSecond, 0, at(kSecond, 500ms), 30, 1},
        {"long interval, capped", kSecond, 600, at(kSecond, 500ms), 15, 15},
        {"clock set back", kSecond + 3600, 2, at(kSecond, 500ms), 30, 1},
        {"clock set back by less than a second", kSecond + 1, 2, at(kSecond, 999ms), 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ticksUntilDue(c.lastRun, c.interval, c.now, 1000ms, c.maxTicks), c.expected);
    }
}

// The timer that sleeps through the ticks the plan names evaluates at exactly the ticks of a timer
// that wakes every second, whatever the phase of the ticks within the second and the interval.
TEST(HighTickPlanTest, EvaluatesAtTheSameTicksAsATickEverySecond) {
    for (const std::int32_t interval : {0, 1, 2, 3, 7}) {
        for (const auto phase : {0ms, 1ms, 250ms, 500ms, 999ms}) {
            SCOPED_TRACE(testing::Message()
                         << "interval " << interval << ", phase " << phase.count() << " ms");
            const auto tickAt = [&](int k) { return at(kSecond, phase) + std::chrono::seconds(k); };
            const auto secondOf = [](Clock::time_point t) { return Clock::to_time_t(t); };
            // isDue() as the tasks decide it, on a wall clock that is never set.
            const auto runTicks = [&](bool skipping) {
                std::vector<int> evaluated;
                std::time_t lastRun = kSecond - 1;
                for (int k = 0; k < 40;) {
                    const std::time_t now = secondOf(tickAt(k));
                    if (now >= lastRun + interval) {
                        lastRun = now;
                        evaluated.push_back(k);
                    }
                    k += skipping ? ticksUntilDue(lastRun, interval, tickAt(k), 1000ms, 30) : 1;
                }
                return evaluated;
            };
            EXPECT_EQ(runTicks(true), runTicks(false));
        }
    }
}

} // namespace
} // namespace orx::kivpowermisc
