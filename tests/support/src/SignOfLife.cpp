#include "testsupport/SignOfLife.h"

#include "orx/common/service/Liveness.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace testsupport {
namespace {

void setModified(const std::string& path, std::time_t modified) {
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

} // namespace

void plantBeat(const std::string& path, std::chrono::seconds age, std::time_t modified) {
    auto beat = orx::common::service::bootTimeNow();
    ASSERT_TRUE(beat) << "no boot id in /proc";
    beat->nanoseconds -= std::chrono::nanoseconds(age).count();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << orx::common::service::beatRecord(*beat);
    setModified(path, modified);
}

void plantTouched(const std::string& path, std::time_t modified) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    setModified(path, modified);
}

bool steppedClockMissing() {
    if (std::filesystem::exists(POWERCARD_LIBFAKETIME)) {
        return false;
    }
    if (!underEmulation()) {
        ADD_FAILURE()
            << "libfaketime not found (Debian's faketime package; scripts/bootstrap installs it)";
    }
    return true;
}

std::vector<std::string> steppedClock(const std::string& offset) {
    const std::string library = POWERCARD_LIBFAKETIME;
    // A sanitizer's runtime wants to be the first library; libfaketime comes before it here.
    const char* asan = std::getenv("ASAN_OPTIONS"); // NOLINT(concurrency-mt-unsafe)
    // Files' times as the kernel keeps them, as a step leaves them: libfaketime would move them
    // with the clock.
    return {"LD_PRELOAD=" + library, "FAKETIME=" + offset, "FAKETIME_DONT_FAKE_MONOTONIC=1",
            "NO_FAKE_STAT=1",
            "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0"};
}

} // namespace testsupport
