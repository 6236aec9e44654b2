#include "PositionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace cardnotifyd {
namespace {

// Longer than any position's line: a longer file is not one.
constexpr std::size_t kMaxFileBytes = 32;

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
    int close() {
        const int result = mFd >= 0 ? ::close(mFd) : 0;
        mFd = -1;
        return result;
    }

private:
    int mFd;
};

PositionRead damaged(std::string problem) {
    return {PositionRead::Damaged, 0, std::move(problem)};
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

PositionRead parsePosition(const std::string& text) {
    std::string digits = text;
    if (!digits.empty() && digits.back() == '\n') {
        digits.pop_back();
    }
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return damaged("not a number of an event");
    }
    return {PositionRead::Found, std::stoll(digits), {}};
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

void PositionFile::write(std::int64_t seq) const {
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
    const std::string line = std::to_string(seq) + "\n";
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
