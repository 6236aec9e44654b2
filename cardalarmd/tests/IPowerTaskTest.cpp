#include "cardalarmd/manager/IPowerTask.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>

namespace {

using orx::kivpowermisc::IPowerTask;

class IntervalTask : public IPowerTask {
public:
    explicit IntervalTask(std::int32_t interval) : IPowerTask(interval) {}
    void exec() override {}
};

struct DueCase {
    const char* name;
    std::int32_t interval;
    std::time_t lastRunOffset; // last evaluation, in seconds relative to now
    bool due;
};

void PrintTo(const DueCase& c, std::ostream* os) {
    *os << c.name;
}

class IPowerTaskDueTest : public ::testing::TestWithParam<DueCase> {};

// Offsets keep several seconds away from each edge, so a second passing during the test cannot
// change the outcome.
TEST_P(IPowerTaskDueTest, DecidesAndStartsANewIntervalWhenDue) {
    const DueCase& c = GetParam();
    IntervalTask task(c.interval);
    const std::time_t lastRun = ::time(nullptr) + c.lastRunOffset;
    task.setLastRunTime(lastRun);

    const std::time_t before = ::time(nullptr);
    EXPECT_EQ(task.isDue(), c.due);
    if (c.due) {
        EXPECT_GE(task.lastRunTime(), before);
        EXPECT_LE(task.lastRunTime(), ::time(nullptr));
        EXPECT_FALSE(c.interval > 10 && task.isDue()) << "the new interval starts now";
    } else {
        EXPECT_EQ(task.lastRunTime(), lastRun);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IPowerTaskDueTest,
    ::testing::Values(DueCase{"JustRan", 600, 0, false},
                      DueCase{"InsideInterval", 600, -300, false},
                      DueCase{"IntervalPassed", 600, -600, true},
                      DueCase{"LongOverdue", 600, -100000, true},
                      DueCase{"ClockSetBack", 600, 300, true},
                      DueCase{"ClockSetBackFarBeyondInterval", 600, 100000, true},
                      DueCase{"ZeroInterval", 0, 0, true}),
    [](const ::testing::TestParamInfo<DueCase>& param) { return param.param.name; });

TEST(IPowerTaskTest, FirstIntervalStartsAtConstruction) {
    const std::time_t before = ::time(nullptr);
    IntervalTask task(600);
    EXPECT_GE(task.lastRunTime(), before);
    EXPECT_FALSE(task.isDue());
}

} // namespace
