#include "orx/common/service/Liveness.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orx::common::service {
namespace {

constexpr const char* kDefaultRuntimeFolder = "/run/orx/cds";

} // namespace

std::string runtimeFolder() {
    const char* folder = std::getenv("CDS_RUNTIME_DIR"); // NOLINT(concurrency-mt-unsafe)
    return folder != nullptr && *folder != '\0' ? folder : kDefaultRuntimeFolder;
}

std::string livenessPath(const std::string& program) {
    return runtimeFolder() + "/" + program + ".alive";
}

LivenessBeat::LivenessBeat(std::string path) : mPath(std::move(path)) {}

LivenessBeat::~LivenessBeat() {
    if (mFd >= 0) {
        close(mFd);
    }
}

void LivenessBeat::beat() {
    if (mPath.empty()) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto now = std::chrono::steady_clock::now();
    // Twice per interval: a loop that turns every kBeatInterval, a little early or late, still
    // beats at every turn.
    if (mLast && now - *mLast < kBeatInterval / 2) {
        return;
    }
    mLast = now;
    int error = 0;
    if (mFd < 0) {
        // Never a link, and never waiting on a FIFO that someone put there.
        mFd = open(mPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        struct stat info {};
        if (mFd < 0) {
            error = errno;
        } else if (const bool statted = fstat(mFd, &info) == 0;
                   !statted || !S_ISREG(info.st_mode)) {
            error = statted ? EINVAL : errno;
            close(mFd);
            mFd = -1;
        }
        if (error == ENOENT) {
            return; // no runtime folder here: no sign of life, silently
        }
    }
    if (error == 0 && futimens(mFd, nullptr) != 0) {
        error = errno;
        close(mFd); // opened again at the next beat
        mFd = -1;
    }
    if (error != 0) {
        if (mFaults.failed()) {
            std::cerr << "sign of life \"" << mPath << "\" cannot be written ("
                      << (error == EINVAL ? "not a regular file"
                                          : std::generic_category().message(error))
                      << "); readers will take the alarm states for stale" << std::endl;
        }
    } else if (const std::size_t failures = mFaults.succeeded(); failures > 0) {
        std::cerr << "sign of life \"" << mPath << "\" written again after " << failures
                  << " failed beats" << std::endl;
    }
}

Liveness decideLiveness(std::optional<std::int64_t> lastBeat, std::int64_t now) {
    Liveness liveness;
    liveness.lastBeat = lastBeat;
    if (!lastBeat) {
        liveness.state = Liveness::Unknown;
    } else if (now - *lastBeat > kStaleAfter.count()) {
        liveness.state = Liveness::Stale;
    } else {
        liveness.state = Liveness::Fresh;
    }
    return liveness;
}

Liveness readLiveness(const std::string& program, std::int64_t now) {
    const std::string path = livenessPath(program);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        Liveness unknown = decideLiveness(std::nullopt, now);
        unknown.reason = errno == ENOENT ? "no sign of life from " + program + " at " + path +
                                               " (not started here, or another CDS_RUNTIME_DIR)"
                                         : "sign of life " + path + ": " +
                                               std::generic_category().message(errno);
        return unknown;
    }
    if (!S_ISREG(info.st_mode)) {
        Liveness unknown = decideLiveness(std::nullopt, now);
        unknown.reason = "sign of life " + path + " is not a regular file";
        return unknown;
    }
    return decideLiveness(static_cast<std::int64_t>(info.st_mtim.tv_sec), now);
}

} // namespace orx::common::service
