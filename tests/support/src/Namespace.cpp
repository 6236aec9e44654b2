#include "testsupport/Namespace.h"

#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testsupport {
namespace {

// Set in the child's environment to the name of the test that it runs.
constexpr const char* kChildSetting = "POWERCARD_NAMESPACE_CHILD";
constexpr std::chrono::seconds kChildDeadline{120};
constexpr const char* kUnshare = "/usr/bin/unshare";

std::string currentTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

std::string ownProgram() {
    char buffer[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

void skip(const std::string& why) {
    GTEST_SKIP() << "needs a user and mount namespace of its own: " << why;
}

} // namespace

bool inOwnNamespace() {
    const std::string test = currentTest();
    const char* child = std::getenv(kChildSetting); // NOLINT(concurrency-mt-unsafe)
    if (child != nullptr && test == child) {
        return true;
    }
    if (underEmulation()) {
        skip("the test program runs under an emulator");
        return false;
    }
    const RunResult probe = run(kUnshare, {"-Urm", "/bin/true"});
    if (probe.status != 0) {
        skip(std::string(kUnshare) + " -Urm failed (" + probe.err + ")");
        return false;
    }
    Process body(kUnshare, {"-Urm", ownProgram(), "--gtest_filter=" + test},
                 {std::string(kChildSetting) + "=" + test});
    const std::optional<int> status = body.wait(kChildDeadline);
    EXPECT_EQ(status, 0) << "the test in its own namespace:\n" << body.out() << body.err();
    return false;
}

void setNamespaceLimit(const char* name, long value) {
    const std::string path = std::string("/proc/sys/") + name;
    std::ofstream file(path);
    file << value << '\n';
    file.close();
    EXPECT_TRUE(file) << "cannot set " << path;
}

} // namespace testsupport
