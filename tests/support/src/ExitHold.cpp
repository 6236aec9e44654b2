#include "testsupport/ExitHold.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

ExitHold::ExitHold() {
    const char* base = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): nobody sets it
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/exithold-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder for the exit hold");
    }
    mDir = pattern;
    mFifo = mDir + "/release";
    if (mkfifo(mFifo.c_str(), 0600) != 0) {
        rmdir(mDir.c_str());
        throw std::runtime_error("cannot create " + mFifo);
    }
}

ExitHold::~ExitHold() {
    release();
    unlink(mFifo.c_str());
    rmdir(mDir.c_str());
}

std::vector<std::string> ExitHold::env() const {
    // A sanitizer runtime that is not first among the libraries refuses to start unless told.
    const char* asan = std::getenv("ASAN_OPTIONS"); // NOLINT(concurrency-mt-unsafe): read only
    return {std::string("LD_PRELOAD=") + EXITHOLD_PATH, "EXIT_HOLD_FIFO=" + mFifo,
            "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0"};
}

void ExitHold::release() const {
    // Succeeds only while the held exit waits to read: opening the writing end lets it go.
    const int fd = open(mFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
    }
}

} // namespace testsupport
