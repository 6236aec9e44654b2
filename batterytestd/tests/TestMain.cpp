#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// Calendar expectations are written for a zone without daylight saving; tests that need another
// zone switch to it for their own duration.
int main(int argc, char** argv) {
    setenv("TZ", "UTC0", 1); // NOLINT(concurrency-mt-unsafe): before any thread
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
