#include "cardnotifyd/PositionFile.h"

#include "cdsapi/StoreAdmin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace cardnotifyd {
namespace {

// Longer than any position's line: a longer file is not one.
constexpr std::size_t kMaxFileBytes = 128;
// The longest generation written (the store's is 16 bytes, 32 digits).
constexpr std::size_t kMaxGenerationDigits = 64;
constexpr const char* kNotKnown = "-";
// How long lock() waits for a lock held a moment longer than its process's life.
constexpr std::chrono::milliseconds kLockWait{2000};
constexpr std::chrono::milliseconds kLockRetry{20};

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd) : mFd(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return mFd; }
    void release() { mFd = -1; }
    int close() {
        const int result = mFd >= 0 ? ::close(mFd) : 0;
        mFd = -1;
        return result;
    }

private:
    int mFd;
};

PositionRead damaged(std::string problem) {
    return {PositionRead::Damaged, {}, std::move(problem)};
}

bool allOf(const std::string& text, const char* characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string::npos;
}

constexpr const char* kHexDigits = "0123456789abcdef";

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    for (;;) {
        const auto space = line.find(' ', from);
        fields.push_back(line.substr(from, space - from));
        if (space == std::string::npos) {
            return fields;
        }
        from = space + 1;
    }
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

EventMark markOf(const cdsapi::AlarmEvent& event) {
    // FNV-1a over the fields, each ended by a zero byte.
    std::uint64_t digest = 14695981039346656037ULL;
    const auto add = [&digest](const std::string& field) {
        for (const char c : field + '\0') {
            digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
    };
    add(std::to_string(event.deviceId));
    add(event.channel);
    add(cdsapi::alarmEventName(event.kind));
    return {event.time, digest};
}

std::string formatPosition(const Position& position) {
    std::string line = std::to_string(position.seq) + ' ';
    if (position.mark) {
        char digest[17];
        std::snprintf(digest, sizeof digest, "%016llx",
                      static_cast<unsigned long long>(position.mark->digest)); // NOLINT
        line += std::to_string(position.mark->time) + ' ' + digest;
    } else {
        line += std::string(kNotKnown) + ' ' + kNotKnown;
    }
    line += ' ' + (position.generation.empty() ? std::string(kNotKnown) : position.generation);
    return line + '\n';
}

PositionRead parsePosition(const std::string& text) {
    std::string line = text;
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    const std::vector<std::string> fields = fieldsOf(line);
    const std::string& digits = fields[0];
    if (digits.size() > 18 || !allOf(digits, "0123456789") ||
        (fields.size() != 1 && fields.size() != 4)) {
        return damaged("not a number of an event");
    }
    PositionRead read{PositionRead::Found, {}, {}};
    read.position.seq = std::stoll(digits);
    if (fields.size() == 1) {
        return read; // an older cardnotifyd's: the number alone
    }
    const std::string& time = fields[1];
    const std::string& digest = fields[2];
    const std::string& generation = fields[3];
    const bool timeNumber =
        time.size() <= 19 && allOf(time.substr(time[0] == '-' ? 1 : 0), "0123456789");
    const bool noMark = time == kNotKnown && digest == kNotKnown;
    if ((!noMark && (!timeNumber || digest.size() != 16 || !allOf(digest, kHexDigits))) ||
        (generation != kNotKnown &&
         (generation.size() > kMaxGenerationDigits || !allOf(generation, kHexDigits)))) {
        return damaged("not a number of an event");
    }
    if (!noMark) {
        read.position.mark = EventMark{std::stoll(time), std::stoull(digest, nullptr, 16)};
    }
    if (generation != kNotKnown) {
        read.position.generation = generation;
    }
    return read;
}

PositionFile::~PositionFile() {
    if (mLockFd >= 0) {
        ::close(mLockFd);
    }
}

PositionFile::PositionFile(PositionFile&& other) noexcept
    : mPath(std::move(other.mPath)), mLockFd(other.mLockFd) {
    other.mLockFd = -1;
}

void PositionFile::lock() {
    const std::string path = mPath + ".lock";
    // Kept open for the process's life, and not inherited by the commands: a command left
    // running by a killed cardnotifyd must not keep its successor out.
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                 0644));
    if (fd.get() < 0) {
        fail("cannot open " + path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail("cannot examine " + path);
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        fail(path + " is not a regular file");
    }
    // A command that a killed cardnotifyd had just forked shares the lock until its exec: a
    // successor started at once waits for that, not for a cardnotifyd that runs on.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    int locked = -1;
    while ((locked = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kLockRetry);
    }
    if (locked != 0) {
        if (errno != EWOULDBLOCK) {
            fail("cannot lock " + path);
        }
        char holder[24] = {};
        const ssize_t count = ::pread(fd.get(), holder, sizeof holder - 1, 0);
        std::string pid = count > 0 ? std::string(holder, static_cast<std::size_t>(count)) : "";
        if (!pid.empty() && pid.back() == '\n') {
            pid.pop_back();
        }
        throw PositionInUse(mPath + " is in use by another cardnotifyd" +
                            (allOf(pid, "0123456789") ? " (process " + pid + ")" : "") +
                            ": one cardnotifyd at a time follows a position");
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) != 0 ||
        ::pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        fail("cannot write " + path);
    }
    if (mLockFd >= 0) {
        ::close(mLockFd);
    }
    mLockFd = fd.get();
    fd.release();
}

PositionRead PositionFile::read() const {
    Fd fd(::open(mPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return {};
        }
        if (errno == ELOOP) {
            return damaged("a symbolic link");
        }
        fail("cannot open " + mPath);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail("cannot examine " + mPath);
    }
    if (!S_ISREG(info.st_mode)) {
        return damaged("not a regular file");
    }
    if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
        return damaged("too large (" + std::to_string(info.st_size) + " bytes)");
    }
    char buffer[kMaxFileBytes + 1];
    std::size_t length = 0;
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer + length, sizeof buffer - length);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail("cannot read " + mPath);
        }
        if (count == 0 || (length += static_cast<std::size_t>(count)) == sizeof buffer) {
            break;
        }
    }
    if (length > kMaxFileBytes) {
        return damaged("too large");
    }
    return parsePosition(std::string(buffer, length));
}

void PositionFile::write(const Position& position) const {
    const std::string temp = mPath + ".tmp";
    // A file left by a write that was cut short, or something planted there, goes first: the new
    // one is made with O_EXCL, so that a link in its place is never followed.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
        fail("cannot remove " + temp);
    }
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        fail("cannot create " + temp);
    }
    const std::string line = formatPosition(position);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t count = ::write(fd.get(), line.data() + done, line.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail("cannot write " + temp);
        }
        done += static_cast<std::size_t>(count);
    }
    if (::fsync(fd.get()) != 0) {
        fail("cannot sync " + temp);
    }
    if (fd.close() != 0) {
        fail("cannot close " + temp);
    }
    if (::rename(temp.c_str(), mPath.c_str()) != 0) {
        fail("cannot rename " + temp + " to " + mPath);
    }
    // The rename itself lasts once the folder is synced.
    Fd folder(::open(folderOf(mPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) {
        fail("cannot sync the folder of " + mPath);
    }
}

} // namespace cardnotifyd
