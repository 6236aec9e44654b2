#include "orx/common/service/Liveness.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orx::common::service {
namespace {

constexpr const char* kDefaultRuntimeFolder = "/run/orx/cds";
constexpr const char* kBootIdPath = "/proc/sys/kernel/random/boot_id";
constexpr std::string_view kRecordStart = "boot ";
constexpr std::size_t kBootIdLength = 36; // a UUID's text
constexpr int kNanosecondDigits = 20;     // any int64 count, so that every record is one length
constexpr std::size_t kRecordLength =
    kRecordStart.size() + kBootIdLength + 1 + kNanosecondDigits + 1;

bool isBootId(std::string_view text) {
    if (text.size() != kBootIdLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The boot id never changes while a process lives: read once.
const std::optional<std::string>& bootId() {
    static const std::optional<std::string> id = []() -> std::optional<std::string> {
        std::ifstream in(kBootIdPath);
        std::string text;
        if (!std::getline(in, text) || !isBootId(text)) {
            return std::nullopt;
        }
        return text;
    }();
    return id;
}

} // namespace

std::optional<BootTime> bootTimeNow() {
    const auto& id = bootId();
    timespec now{};
    if (!id || clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return std::nullopt;
    }
    return BootTime{*id, static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec};
}

std::string beatRecord(const BootTime& time) {
    char digits[kNanosecondDigits + 1];
    std::snprintf(digits, sizeof digits, "%0*lld", kNanosecondDigits,
                  static_cast<long long>(time.nanoseconds));
    return std::string(kRecordStart) + time.bootId + " " + digits + "\n";
}

std::optional<BootTime> parseBeatRecord(std::string_view text) {
    if (text.size() != kRecordLength || text.substr(0, kRecordStart.size()) != kRecordStart ||
        text.back() != '\n') {
        return std::nullopt;
    }
    text.remove_prefix(kRecordStart.size());
    BootTime time;
    time.bootId = std::string(text.substr(0, kBootIdLength));
    const std::string_view digits = text.substr(kBootIdLength + 1, kNanosecondDigits);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), time.nanoseconds);
    if (!isBootId(time.bootId) || text[kBootIdLength] != ' ' || error != std::errc() ||
        end != digits.data() + digits.size() || time.nanoseconds < 0) {
        return std::nullopt;
    }
    return time;
}

std::string runtimeFolder() {
    const char* folder = std::getenv("CDS_RUNTIME_DIR"); // NOLINT(concurrency-mt-unsafe)
    return folder != nullptr && *folder != '\0' ? folder : kDefaultRuntimeFolder;
}

std::string livenessPath(const std::string& program) {
    return runtimeFolder() + "/" + program + ".alive";
}

bool beatDue(const std::optional<std::chrono::steady_clock::time_point>& last,
             std::chrono::steady_clock::time_point now) {
    return !last || now - *last >= std::chrono::milliseconds(kBeatInterval) / 2;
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
    if (!beatDue(mLast, now)) {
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
        mTruncated = false;
    }
    // The record, always of one length, over the last one; without a boot id only the file's
    // time, which readers then go by.
    if (error == 0 && !mTruncated) {
        error = ftruncate(mFd, 0) == 0 ? 0 : errno;
        mTruncated = error == 0;
    }
    // A write moves the file's time too; without one, the time is moved alone.
    bool written = false;
    if (const auto time = bootTimeNow(); error == 0 && time) {
        const std::string record = beatRecord(*time);
        const ssize_t count = pwrite(mFd, record.data(), record.size(), 0);
        error = count == static_cast<ssize_t>(record.size()) ? 0 : count < 0 ? errno : EIO;
        written = error == 0;
    } else if (error == 0 && !mNoBootTold) {
        mNoBootTold = true;
        std::cerr << "sign of life \"" << mPath << "\": no boot id in " << kBootIdPath
                  << ", so only the file's time is moved, which a change of the clock moves too"
                  << std::endl;
    }
    if (error == 0 && !written && futimens(mFd, nullptr) != 0) {
        error = errno;
    }
    if (error != 0 && mFd >= 0) {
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

Liveness decideLiveness(const std::optional<SignOfLife>& found, std::int64_t now,
                        const std::optional<BootTime>& bootNow) {
    Liveness liveness;
    if (!found) {
        return liveness;
    }
    std::int64_t age = 0; // seconds
    if (found->beat && bootNow && found->beat->bootId == bootNow->bootId) {
        // Floored, as the wall clock's seconds are.
        const std::int64_t nanoseconds = bootNow->nanoseconds - found->beat->nanoseconds;
        age = nanoseconds >= 0 ? nanoseconds / 1000000000
                               : -((-nanoseconds + 999999999) / 1000000000);
    } else if (found->beat && bootNow) {
        // Written before the machine started again: nothing has beaten since.
        liveness.state = Liveness::Stale;
        liveness.lastBeat = std::min(found->modified, now);
        return liveness;
    } else {
        age = now - found->modified;
    }
    if (age < -kAheadTolerance.count()) {
        liveness.reason =
            "dated " + std::to_string(-age) + " s in the future: was the clock changed?";
        return liveness;
    }
    age = std::max<std::int64_t>(age, 0);
    liveness.state = age > kStaleAfter.count() ? Liveness::Stale : Liveness::Fresh;
    liveness.lastBeat = now - age;
    return liveness;
}

Liveness readLiveness(const std::string& program, std::int64_t now) {
    const std::string path = livenessPath(program);
    struct stat info {};
    Liveness unknown;
    if (lstat(path.c_str(), &info) != 0) {
        unknown.reason = errno == ENOENT ? "no sign of life from " + program + " at " + path +
                                               " (not started here, or another CDS_RUNTIME_DIR)"
                                         : "sign of life " + path + ": " +
                                               std::generic_category().message(errno);
        return unknown;
    }
    if (!S_ISREG(info.st_mode)) {
        unknown.reason = "sign of life " + path + " is not a regular file";
        return unknown;
    }
    SignOfLife found;
    // The record, when the file (still a regular one: never a link, never waiting) gives it.
    if (const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        fd >= 0) {
        char text[kRecordLength + 1];
        ssize_t got = -1;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            got = read(fd, text, sizeof text);
        }
        close(fd);
        if (got > 0) {
            found.beat = parseBeatRecord(std::string_view(text, static_cast<std::size_t>(got)));
        }
    }
    found.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    // Read after the file, so that a beat made meanwhile is not ahead of it.
    Liveness liveness = decideLiveness(found, now, bootTimeNow());
    if (liveness.state == Liveness::Unknown) {
        liveness.reason = "sign of life " + path + " is " + liveness.reason;
    }
    return liveness;
}

} // namespace orx::common::service
