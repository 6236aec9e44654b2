#pragma once

#include <string>

namespace cdsapi {

// Tells whether the files that a path names may have changed: something was created, deleted or
// renamed in the file's folder or in any folder above it (through inotify watches on each of
// them). A caller that compares the path's files with the ones it opened does so only when
// quiet() is false, rather than looking up the whole path before every operation. Events are
// queued by the kernel before the call that caused them returns, so a change made before
// quiet() is always seen by it.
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

private:
    void watch();
    void unwatch();

    std::string mPath;
    int mFd = -1;
};

} // namespace cdsapi
