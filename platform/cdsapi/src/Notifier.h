#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PathWatch.h"
#include "StoreFiles.h"

namespace cdsapi {

class CdsError;
class Listener;
class StoreReader;

// The one notification thread of the process, shared by every accessor and admin object.
// It sleeps in poll() on an inotify watch of each store's folder and compares PRAGMA
// data_version when one of the store's files was written. It also watches each store's path
// (PathWatch) and the mount table: when a folder on the path was replaced or mounted over, it
// watches the folder that is at the path now, and tells the listeners of the store found there.
// A change is seen:
// - the commit marker, written after every commit by any process through this library: at once;
// - the store file or its write-ahead log, which writers outside the library (such as the
//   sqlite3 shell) write too: kOutsideWriteDelay after the first write, when such a writer has
//   finished its commit.
// While its stores are watched and readable the thread wakes for nothing else. A store that is
// not (its folder or file missing, unreadable, no inotify at all or no inotify watch left) is
// tried again every kTroublePoll.
class Notifier {
public:
    static constexpr std::chrono::milliseconds kOutsideWriteDelay{200};
    static constexpr std::chrono::milliseconds kTroublePoll{2000};

    static Notifier& instance();
    // True on the notification thread (that is, inside a change callback).
    static bool onNotificationThread();

    // Watches the listener's store from now on and checks the listener once soon (again, when
    // it is watched already). With `waitForBase`, and off the notification thread, returns once
    // the thread has taken the store's current state as the base, so any later commit is
    // reported as a change.
    void add(const std::shared_ptr<Listener>& listener, bool waitForBase);
    // Lets the thread (if it runs) drop closed listeners and stores that nobody watches any more.
    static void wakeIfRunning();
    // How often the thread has woken from poll() since the process started: what a change that
    // concerns none of the process's listeners costs it. For tests and measurements.
    static std::uint64_t wakeups();

private:
    using Clock = std::chrono::steady_clock;

    struct WatchedStore {
        std::unique_ptr<StoreReader> reader;
        int watch = -1;                     // of the store's folder
        int watchError = 0;                 // why the folder is not watched (an errno value)
        std::optional<FileIdentity> folder; // which folder `watch` was set on
        std::unique_ptr<PathWatch> path;    // of the folders above
        // The names in the folder of the store file, its write-ahead log and its commit marker.
        std::string storeName;
        std::string walName;
        std::string markerName;
        std::int64_t dataVersion = -1;
        bool marked = false;       // to be checked at once
        bool outsideWrite = false; // to be checked at outsideCheckAt
        Clock::time_point outsideCheckAt;
        std::string lastError; // the last failure told, until a check succeeds
        // The store file that the last reader opened, and whether the one opened since is
        // another (the store was renamed over, or deleted and made anew).
        std::optional<FileIdentity> identity;
        bool replaced = false;
        std::vector<std::shared_ptr<Listener>> listeners;
        std::vector<std::shared_ptr<Listener>> newcomers;
    };

    Notifier();
    void run();
    // The poll() time-out in milliseconds: the nearest delayed check or trouble poll, or -1.
    int timeout(Clock::time_point now) const;
    void readEvents(Clock::time_point now);
    void onEvent(WatchedStore& store, std::uint32_t mask, const char* name, Clock::time_point now);
    void takePending();
    void watchFolder(const std::string& path, WatchedStore& store);
    // After an event on the store's path: watches the folder that is at the path now, when it
    // is another one, and has the store checked.
    void followFolder(const std::string& path, WatchedStore& store);
    // Removes a watch of a folder that no store uses any more.
    void releaseWatch(int watch);
    // Tells when the user's inotify watches run out for a store, and when they suffice again.
    void tellWatchLimit();
    void openReader(const std::string& path, WatchedStore& store);
    static bool inTrouble(const WatchedStore& store);
    void check(const std::string& path, WatchedStore& store, bool force);
    // Drops the store's reader after `error`; tells of the error unless the store is gone or
    // the same error was told last.
    void failed(const std::string& path, WatchedStore& store, const CdsError& error);
    void dropClosed();

    int mInotify = -1;
    int mWake = -1;
    int mMounts = -1; // the mount table, which wakes the thread after a mount or unmount
    bool mWatchesExhausted = false;

    std::mutex mMutex;
    std::condition_variable mTaken;
    std::vector<std::shared_ptr<Listener>> mPending;
    std::uint64_t mAdded = 0;
    std::uint64_t mIntegrated = 0;
    bool mStarted = false;

    // Owned by the notification thread.
    std::map<std::string, WatchedStore> mStores;
    Clock::time_point mNextTroublePoll;
};

} // namespace cdsapi
