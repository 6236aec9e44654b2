#include "commands/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace cdsctl {
namespace {

std::string reason(int error) {
    return std::generic_category().message(error);
}

} // namespace

void replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    // Not following a link, and not O_EXCL: a temporary file left by a writer that was killed
    // mid-write is taken over rather than blocking every write after it.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + temporary + ": " + reason(errno));
    }
    std::string failure;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            failure = "cannot write " + temporary + ": " + reason(written < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // close reports the errors of a file system that writes late (NFS, a full disk).
    if (::close(fd) != 0 && failure.empty()) {
        failure = "cannot write " + temporary + ": " + reason(errno);
    }
    if (failure.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = "cannot rename " + temporary + " to " + path + ": " + reason(errno);
    }
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(failure);
    }
}

} // namespace cdsctl
