#pragma once

#include <cstdint>
#include <string>

namespace cdsapi {

// Tells whether the files that a path names may have changed: something was created, deleted or
// renamed in the file's folder, a folder above it or a link among them was renamed, removed or
// replaced (through inotify watches on the file's folder, on each folder above it and link on the
// way as itself, and likewise on the folders that the links lead to), or something was mounted or
// unmounted (through the mount table, which the kernel lets a reader poll). Other names in the
// folders above wake nobody. A caller that
// compares the path's files with the ones it opened does so only when quiet() is false, rather
// than looking up the whole path before every operation. Events are queued by the kernel before
// the call that caused them returns, so a change made before quiet() is always seen by it.
class PathWatch {
public:
    explicit PathWatch(std::string filePath);
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // True when nothing happened on the path since the watches were set, or since the last call
    // that returned false. False on any event, and whenever the watches cannot be kept (a folder
    // that cannot be watched, too many events queued, a watched folder itself moved or deleted):
    // they are then set anew, and the caller looks for itself until they hold.
    bool quiet();

    // The descriptor that becomes readable on an event of the folders (-1 while they are not
    // watched): for a thread that sleeps until the path may have changed. Mounts are not told
    // through it: such a thread also polls a mount table descriptor of its own, then asks quiet().
    int fd() const { return mFd; }
    // Why the watches could not be set the last time (an errno value; ENOSPC: the user's inotify
    // watches are all taken), 0 while they hold.
    int failure() const { return mFailure; }

private:
    void watch();
    bool watchFolders(std::string folder);
    void unwatch();
    // Adds `fd` to mReady; without it from then on when it cannot be added.
    void addToReady(int fd, std::uint32_t events);

    std::string mPath;
    int mFd = -1;
    int mMounts = -1;
    int mReady = -1; // epoll set of mFd and mMounts; -1 without one
    int mFailure = 0;
};

// Opens the mount table of this process for polling: it reports POLLPRI once after every mount
// or unmount in the process's mount namespace. -1 when it cannot be opened.
int openMountTable();

} // namespace cdsapi
