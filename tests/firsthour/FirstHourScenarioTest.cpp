// Runs the README's run command in its quick form on the programs of this build and checks that
// the scenario shows what a user is told to expect.
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

TEST(FirstHourScenarioTest, QuickScenarioShowsEveryExpectedChangeAndAnOrderlyStop) {
    testsupport::Process run(RUN_SCRIPT, {"--quick", "--no-build"},
                             {std::string("POWERCARD_BUILD_DIR=") + BUILD_DIR});
    const auto status = run.wait(std::chrono::seconds(180));
    ASSERT_TRUE(status.has_value()) << "scripts/run did not end; output so far:\n" << run.out();
    const std::string out = run.out();
    EXPECT_EQ(*status, 0) << out << run.err();

    for (const char* expected : {
             "store        overheat raised\n",
             "store        overheat cleared\n",
             "store        overload raised\n",
             "store        overload cleared\n",
             "store        capacity raised\n",
             "store        capacity cleared\n",
             "store        backup-time raised\n",
             "store        backup-time cleared\n",
             "store        replacement raised\n",
             "store        replacement cleared\n",
             "store        replacement date 20",
             "<- battery test started",
             "audit Start Battery Test: test-type=QuickTest; duration=0",
             "ok      weekly test moved on",
             "cardalarmd exited with status 0",
             "batterytestd exited with status 0",
         }) {
        EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected;
    }
    EXPECT_EQ(out.find("MISSING"), std::string::npos);
}

} // namespace
