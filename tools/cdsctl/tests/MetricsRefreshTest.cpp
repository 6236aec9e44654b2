// When metrics --follow writes its page again: the decision alone, driven through time.
#include "cdsctl/model/MetricsRefresh.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// When the follower writes again: at once for what must show, the measures once they are due
// (15 s on) and changed, a failed attempt like a measure, and at least once a minute. Before the
// measures are due nothing but the time wakes it for them; then a commit of theirs does.
TEST(MetricsRefreshTest, TheFollowerWritesWhenTheKeyChangesOrItsPeriodEnds) {
    using std::chrono::seconds;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start{seconds(1000)};
    struct Case {
        const char* name;
        bool written; // a page was written at `start`
        bool keyChanged;
        bool storeChanged;
        bool lastFailed;
        seconds since; // now - start
        bool write;
        seconds wait; // when not writing
        bool follow;  // when not writing: a measure's commit ends the wait
    };
    const Case cases[] = {
        {"first page", false, false, false, false, seconds(0), true, {}, false},
        {"key changed", true, true, false, false, seconds(1), true, {}, false},
        {"quiet, early", true, false, false, false, seconds(10), false, seconds(5), false},
        {"quiet, 15 s on", true, false, false, false, seconds(15), false, seconds(45), true},
        {"quiet, a minute on", true, false, false, false, seconds(60), true, {}, false},
        {"a measure, early", true, false, true, false, seconds(1), false, seconds(14), false},
        {"a measure, just before due", true, false, true, false, seconds(14), false, seconds(1),
         false},
        {"a measure, 15 s on", true, false, true, false, seconds(15), true, {}, false},
        {"failed, early", true, false, false, true, seconds(5), false, seconds(10), false},
        {"failed, 15 s on", true, false, false, true, seconds(15), true, {}, false},
    };
    for (const Case& c : cases) {
        cdsctl::RefreshState state;
        if (c.written) {
            state.lastWrite = start;
        }
        state.keyChanged = c.keyChanged;
        state.storeChanged = c.storeChanged;
        state.lastFailed = c.lastFailed;
        const cdsctl::RefreshStep step = cdsctl::decideRefresh(state, start + c.since);
        EXPECT_EQ(step.write, c.write) << c.name;
        EXPECT_EQ(cdsctl::measuresDue(state, start + c.since), !c.written || c.since >= seconds(15))
            << c.name;
        if (!c.write) {
            EXPECT_EQ(step.wait, Clock::duration(c.wait)) << c.name;
            EXPECT_EQ(step.followMeasures, c.follow) << c.name;
        }
    }
}

} // namespace
