#include "PathWatch.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

namespace cdsapi {

namespace {

// Whatever can make a name in a folder stand for another file, or the folder itself go.
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// After these the watches no longer stand for the path.
constexpr std::uint32_t kWatchLost =
    IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

} // namespace

PathWatch::PathWatch(std::string filePath) : mPath(std::move(filePath)) {
    watch();
}

PathWatch::~PathWatch() {
    unwatch();
}

void PathWatch::watch() {
    mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd < 0) {
        return;
    }
    std::filesystem::path folder = std::filesystem::path(mPath).parent_path();
    for (;;) {
        if (inotify_add_watch(mFd, folder.c_str(), kNameEvents) < 0) {
            unwatch(); // a folder we cannot watch (missing, not readable): no promise at all
            return;
        }
        if (folder == folder.root_path() || !folder.has_parent_path()) {
            return;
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
    if (mFd < 0) {
        watch();
        return false;
    }
    alignas(inotify_event) char buffer[4096];
    bool happened = false;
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
        happened = true;
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            lost = lost || (event->mask & kWatchLost) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    if (lost) {
        unwatch();
        watch();
    }
    return !happened && !lost;
}

} // namespace cdsapi
