// Whether cardalarmd keeps the alarm states, as the built cdsctl tells it when the clocks
// disagree: the reader's wall clock stepped (libfaketime) or a time planted on the sign of life.
#include "cdsctl/tests/CdsctlStoreTest.h"
#include "testsupport/SignOfLife.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

class FreshnessProcessTest : public cdsctl_test::CdsctlStoreTest {
protected:
    void SetUp() override { seedExamples(); }

    // status --check with the reader's clock `offset` off ("" as the machine's).
    testsupport::RunResult check(const std::string& offset) {
        std::vector<std::string> env;
        if (!offset.empty()) {
            env = testsupport::steppedClock(offset);
        }
        testsupport::Process cdsctl(CDSCTL_PATH, {"--store", mStore.path(), "status", "--check"},
                                    env);
        const auto status = cdsctl.wait(cdsctl_test::kRunDeadline);
        return {status.value_or(-1), cdsctl.out(), cdsctl.err()};
    }

    const std::string mAlive = mStore.runtimeDir() + "/cardalarmd.alive";
};

// A stopped cardalarmd never looks alive after a step of either clock, nor with its file's time
// planted ahead; a beating one stays fresh whatever the reader's wall clock says.
TEST_F(FreshnessProcessTest, AClockStepNeverMakesAStoppedKeeperLookAlive) {
    if (testsupport::steppedClockMissing()) {
        GTEST_SKIP();
    }
    constexpr std::time_t kDay = 86400;
    constexpr const char* kStale = "CARD UNKNOWN - alarm states not kept since ";
    constexpr const char* kAhead = "CARD UNKNOWN - cannot tell whether cardalarmd keeps the alarm "
                                   "states (sign of life ";
    const struct Case {
        const char* what;
        const char* readerClock;   // libfaketime's offset, "" for none
        bool record;               // a beat's record, or a file as touch makes it
        seconds age;               // of the record, on the boot clock
        std::time_t modifiedAhead; // the file's time, ahead of the machine's clock
        int status;
        const char* line; // how the one line starts
    } cases[] = {
        {"stopped a minute ago, reader's clock an hour back", "-1h", true, seconds(60), -60, 3,
         kStale},
        {"stopped a minute ago, reader's clock an hour ahead", "+1h", true, seconds(60), -60, 3,
         kStale},
        {"stopped a minute ago, its file's time a day ahead", "", true, seconds(60), kDay, 3,
         kStale},
        {"beating, reader's clock an hour back", "-1h", true, seconds(0), 0, 0, "CARD OK"},
        {"beating, reader's clock an hour ahead", "+1h", true, seconds(0), 0, 0, "CARD OK"},
        {"beating, its file's time a day ahead", "", true, seconds(0), kDay, 0, "CARD OK"},
        {"no record, its file's time a day ahead", "", false, seconds(0), kDay, 3, kAhead},
        {"no record, reader's clock an hour back", "-1h", false, seconds(0), -60, 3, kAhead},
        {"no record, a minute old", "", false, seconds(0), -60, 3, kStale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::time_t modified = std::time(nullptr) + c.modifiedAhead;
        if (c.record) {
            testsupport::plantBeat(mAlive, c.age, modified);
        } else {
            testsupport::plantTouched(mAlive, modified);
        }
        const auto result = check(c.readerClock);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_EQ(result.out.rfind(c.line, 0), 0U) << result.out;
        if (c.line == kAhead) {
            EXPECT_NE(result.out.find("in the future: was the clock changed?)"), std::string::npos)
                << result.out;
        }
    }
}

} // namespace
