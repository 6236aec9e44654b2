#include "orx/common/FaultHistory.h"

#include <gtest/gtest.h>

namespace {

TEST(FaultHistory, ToldWhenItStartsAndEndsWithTheCount) {
    orx::common::FaultHistory history;
    EXPECT_EQ(history.succeeded(), 0U); // nothing to tell without a fault
    EXPECT_TRUE(history.failed());
    EXPECT_FALSE(history.failed());
    EXPECT_FALSE(history.failed());
    EXPECT_TRUE(history.failing());
    EXPECT_EQ(history.succeeded(), 3U);
    EXPECT_FALSE(history.failing());
    EXPECT_EQ(history.succeeded(), 0U);
    EXPECT_TRUE(history.failed()); // a new fault is told again
}

} // namespace
