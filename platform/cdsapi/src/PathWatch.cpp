#include "PathWatch.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace cdsapi {

namespace {

// The store's own folder: whatever can make a name in it stand for another file (the store and
// its side files live there, and nothing else does), or the folder itself go.
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Each folder above it, and each link on the way, watched as itself: renamed (or a folder above
// it renamed, which is watched too), removed, or replaced by a rename over it (which removes the
// old one). Only events of their own: the other names in those folders are other programs' (a
// busy /tmp), never change the path, and would wake every process that follows the store. So no
// IN_ATTRIB either, which a folder's watch also gets for every file touched in it.
constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
// After these the watches no longer stand for the path.
constexpr std::uint32_t kWatchLost =
    IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

// The folder with every link on its way resolved; empty when it cannot be.
std::string resolved(const std::string& folder) {
    char* path = realpath(folder.c_str(), nullptr);
    if (path == nullptr) {
        return {};
    }
    std::string result = path;
    std::free(path); // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
    return result;
}

} // namespace

int openMountTable() {
    return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
}

PathWatch::PathWatch(std::string filePath) : mPath(std::move(filePath)) {
    mMounts = openMountTable();
    // Without it (no descriptor left) quiet() polls the descriptors one by one.
    mReady = epoll_create1(EPOLL_CLOEXEC);
    if (mMounts >= 0) {
        addToReady(mMounts, EPOLLPRI);
    }
    watch();
}

void PathWatch::addToReady(int fd, std::uint32_t events) {
    if (mReady < 0) {
        return;
    }
    epoll_event added{};
    added.events = events;
    added.data.fd = fd;
    if (epoll_ctl(mReady, EPOLL_CTL_ADD, fd, &added) != 0) {
        close(mReady); // quiet() polls from now on
        mReady = -1;
    }
}

PathWatch::~PathWatch() {
    unwatch();
    for (const int fd : {mReady, mMounts}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void PathWatch::watch() {
    mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd < 0) {
        mFailure = errno;
        return;
    }
    addToReady(mFd, EPOLLIN);
    // The folders as named, and where links among them lead: a change on either way counts.
    const std::string folder = std::filesystem::path(mPath).parent_path().string();
    bool watched = watchFolders(folder);
    if (watched) {
        const std::string real = resolved(folder);
        watched = !real.empty() && (real == folder || watchFolders(real));
    }
    if (!watched) {
        unwatch(); // a folder we cannot watch (missing, not readable): no promise at all
        return;
    }
    mFailure = 0;
}

bool PathWatch::watchFolders(std::string start) {
    std::filesystem::path folder(std::move(start));
    for (std::uint32_t events = kNameEvents;; events = kSelfEvents) {
        if (inotify_add_watch(mFd, folder.c_str(), events) < 0) {
            mFailure = errno;
            return false;
        }
        if (folder == folder.root_path() || !folder.has_parent_path()) {
            return true;
        }
        folder = folder.parent_path();
    }
}

void PathWatch::unwatch() {
    if (mFd >= 0) {
        close(mFd);
        mFd = -1;
    }
}

bool PathWatch::quiet() {
    // One call while nothing happened: this runs before every operation on the store. The
    // epoll set answers it from its list of ready descriptors, where a poll asks each of them
    // (about 5 us less on code gone cold, as before a daemon's periodic read).
    bool mounted = false;
    if (mReady >= 0 && mFd >= 0) {
        epoll_event ready[2];
        const int count = epoll_wait(mReady, ready, 2, 0);
        if (count == 0) {
            return true;
        }
        // The mount table's event is taken by the call that reports it: told here, or never.
        for (int i = 0; i < count; ++i) {
            mounted = mounted || ready[i].data.fd == mMounts;
        }
    } else {
        pollfd fds[2] = {{mFd, POLLIN, 0}, {mMounts, POLLPRI, 0}};
        const int ready = poll(fds, 2, 0);
        if (ready == 0 && mFd >= 0) {
            return true;
        }
        mounted = ready > 0 && (fds[1].revents & (POLLPRI | POLLERR)) != 0;
    }
    if (mFd < 0) {
        watch();
        return false;
    }
    alignas(inotify_event) char buffer[4096];
    bool lost = false;
    for (;;) {
        const ssize_t got = read(mFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            lost = lost || (got < 0 && errno != EAGAIN);
            break;
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            lost = lost || (event->mask & kWatchLost) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    // A mount may put other folders on the path: they are watched anew, too.
    if (lost || mounted) {
        unwatch();
        watch();
    }
    return false;
}

} // namespace cdsapi
