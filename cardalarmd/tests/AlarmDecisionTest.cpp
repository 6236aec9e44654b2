#include "cardalarmd/alarm/AlarmDecision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orx::kivpowermisc {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
    std::string name;
    std::function<bool(bool)> decide; // the current state in, the new state out
    bool active;
    bool expected;
};

std::function<bool(bool)> overheat(float temperature, float threshold) {
    return [=](bool active) { return decideOverheat(temperature, threshold, active); };
}
std::function<bool(bool)> overload(float load, std::uint32_t threshold) {
    return [=](bool active) { return decideOverload(load, threshold, active); };
}
std::function<bool(bool)> batteryCap(float charge, std::uint32_t threshold) {
    return [=](bool active) { return decideBatteryCapLow(charge, threshold, active); };
}
std::function<bool(bool)> backupTime(std::uint32_t seconds, std::uint32_t minutes) {
    return [=](bool active) { return decideBackupTimeLow(seconds, minutes, active); };
}
std::function<bool(bool)> lcm(std::int32_t date, std::time_t now) {
    return [=](bool active) { return decideLcmExpired(date, now, active); };
}

TEST(AlarmDecisionTest, DecidesAtAndAroundEveryEdge) {
    const std::vector<Case> cases{
        // Overheat, threshold 50.0, hysteresis 1.0.
        {"overheat raised at the threshold", overheat(50.0F, 50.0F), false, true},
        {"overheat not raised just below", overheat(49.99F, 50.0F), false, false},
        {"overheat stays inside the band", overheat(49.5F, 50.0F), true, true},
        {"overheat stays at threshold - 1.0", overheat(49.0F, 50.0F), true, true},
        {"overheat cleared below threshold - 1.0", overheat(48.9F, 50.0F), true, false},
        {"overheat not raised again inside the band", overheat(49.9F, 50.0F), false, false},
        {"overheat NaN does not raise", overheat(kNaN, 50.0F), false, false},
        {"overheat NaN does not clear", overheat(kNaN, 50.0F), true, true},
        // Overload, threshold 80 %.
        {"overload raised at the threshold", overload(80.0F, 80), false, true},
        {"overload not raised below", overload(79.9F, 80), false, false},
        {"overload stays at threshold - 1.0", overload(79.0F, 80), true, true},
        {"overload cleared below threshold - 1.0", overload(78.9F, 80), true, false},
        {"overload NaN does not raise", overload(kNaN, 80), false, false},
        {"overload NaN does not clear", overload(kNaN, 80), true, true},
        // Battery capacity, threshold 20 %, no hysteresis.
        {"capacity raised below the threshold", batteryCap(19.9F, 20), false, true},
        {"capacity not raised at the threshold", batteryCap(20.0F, 20), false, false},
        {"capacity cleared at the threshold", batteryCap(20.0F, 20), true, false},
        {"capacity stays below the threshold", batteryCap(19.9F, 20), true, true},
        {"capacity NaN does not raise", batteryCap(kNaN, 20), false, false},
        {"capacity NaN does not clear", batteryCap(kNaN, 20), true, true},
        // Backup time, threshold 5 minutes = 300 s, no hysteresis.
        {"backup time raised below the limit", backupTime(299, 5), false, true},
        {"backup time not raised at the limit", backupTime(300, 5), false, false},
        {"backup time cleared at the limit", backupTime(300, 5), true, false},
        {"backup time stays below the limit", backupTime(299, 5), true, true},
        {"backup time threshold 0 never raises", backupTime(0, 0), false, false},
        // 71582789 minutes * 60 wraps to 44 in 32 bits.
        {"backup time limit wraps: below", backupTime(43, 71582789), false, true},
        {"backup time limit wraps: at", backupTime(44, 71582789), false, false},
        // Battery LCM: reached when now >= date; an unknown date is never reached.
        {"lcm raised on the date", lcm(1000, 1000), false, true},
        {"lcm not raised the second before", lcm(1000, 999), false, false},
        {"lcm cleared when the date is in the future", lcm(1000, 999), true, false},
        {"lcm stays after the date", lcm(1000, 5000), true, true},
        {"lcm unknown date never raises", lcm(kNoReplacementDate, kNoReplacementDate), false,
         false},
        {"lcm unknown date clears", lcm(kNoReplacementDate, 1000), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.decide(c.active), c.expected) << c.name;
    }
}

} // namespace
} // namespace orx::kivpowermisc
