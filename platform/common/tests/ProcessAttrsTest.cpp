#include "orx/common/service/ProcessAttrs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using orx::common::service::ProcessAttrs;
using orx::common::service::processIdentity;
using orx::common::service::setProcessAttributes;

std::string threadName() {
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(ProcessAttrsTest, SetsTheNameAndRemembersTheIdentity) {
    setProcessAttributes(ProcessAttrs{"kiv-schedule", "kiv-schedule", {}}, "");
    EXPECT_EQ(threadName(), "kiv-schedule");
    EXPECT_EQ(processIdentity(), "kiv-schedule");
}

TEST(ProcessAttrsTest, KeepsFifteenCharactersOfALongName) {
    setProcessAttributes(ProcessAttrs{"kivpowermisc-with-a-long-tail", "full identity", {}}, "");
    EXPECT_EQ(threadName(), "kivpowermisc-wi");
    EXPECT_EQ(processIdentity(), "full identity");
}

TEST(ProcessAttrsTest, RejectsAnEmptyName) {
    setProcessAttributes(ProcessAttrs{"before", "before", {}}, "");
    EXPECT_THROW(setProcessAttributes(ProcessAttrs{"", "empty", {}}, ""), std::runtime_error);
    EXPECT_EQ(threadName(), "before");
    EXPECT_EQ(processIdentity(), "before");
}

} // namespace
