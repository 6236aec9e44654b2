#include "cdsctl/commands/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace cdsctl {
namespace {

// Random names tried before giving up: each is new with overwhelming odds, so only a folder that
// refuses every name (read-only, full) gets this far.
constexpr int kNameAttempts = 16;
constexpr std::size_t kRandomChars = 8;

std::string reason(int error) {
    return std::generic_category().message(error);
}

// "<path>.tmp." and random letters and digits.
std::string randomName(const std::string& path) {
    static const char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kRandomChars] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t count = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::runtime_error("cannot create a temporary file beside " + path + ": " +
                                     reason(errno));
        }
        got += static_cast<std::size_t>(count);
    }
    std::string name = path + ".tmp.";
    for (const unsigned char byte : bytes) {
        name += kAlphabet[byte % (sizeof kAlphabet - 1)];
    }
    return name;
}

struct Created {
    int fd;
    std::string path;
};

// A file made new under a random name: O_EXCL fails on whatever stands at the name (a link is
// never followed, a FIFO never opened, so the open never blocks).
Created createNew(const std::string& path) {
    int error = EEXIST;
    std::string name;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        name = randomName(path);
        const int fd = ::open(
            name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return {fd, name};
        }
        error = errno;
    }
    throw std::runtime_error("cannot create " + name + ": " + reason(error));
}

} // namespace

void replaceFile(const std::string& path, const std::string& text) {
    const Created temporary = createNew(path);
    std::string failure;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(temporary.fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            failure = "cannot write " + temporary.path + ": " + reason(written < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // close reports the errors of a file system that writes late (NFS, a full disk).
    if (::close(temporary.fd) != 0 && failure.empty()) {
        failure = "cannot write " + temporary.path + ": " + reason(errno);
    }
    // rename replaces whatever stands at `path` (a link, a FIFO) and writes through nothing.
    if (failure.empty() && std::rename(temporary.path.c_str(), path.c_str()) != 0) {
        failure = "cannot rename " + temporary.path + " to " + path + ": " + reason(errno);
    }
    if (!failure.empty()) {
        ::unlink(temporary.path.c_str());
        throw std::runtime_error(failure);
    }
}

} // namespace cdsctl
