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
// It sleeps in poll() on inotify watches of the marker files of the topics that its listeners
// read (see Topics.h), which writers through this library write after each commit that touched
// them: a commit of anything else does not wake it. A marker that does not exist yet is watched
// from its creation on, which the watch of the store's folder tells. That watch is for comings
// and goings only -- of the store file (renamed over, deleted and made anew), of markers, of the
// folder itself -- and for the store file or its write-ahead log closed after writing: a
// writer outside the library (the sqlite3 shell, another program's restore), which writes no
// marker, is seen when it closes the store, and every listener then looks. Such a writer that
// keeps the store open is seen only when it closes it (or a library writer's commit of a topic
// makes the concerned listeners look); library processes keep their files open, so the thread
// never wakes for their writes to the store itself.
// The thread also watches each store's path (PathWatch) and the mount table: when a folder on
// the path was replaced or mounted over, it watches the folder that is at the path now, and
// tells the listeners of the store found there. A store that cannot be watched (its folder or
// file missing, unreadable, no inotify at all or no inotify watch left) is tried again every
// kTroublePoll, and every listener looks then.
class Notifier {
public:
    static constexpr std::chrono::milliseconds kTroublePoll{2000};

    static Notifier& instance();

    // Watches the listener's store from now on and checks the listener once soon (again, when
    // it is watched already). With `waitForBase`, and off the notification thread, returns once
    // the thread has taken the store's current state as the base, so any later commit is
    // reported as a change.
    void add(const std::shared_ptr<Listener>& listener, bool waitForBase);
    // How often the thread has woken from poll() since the process started, for the stores'
    // own files, the mount table, a listener added or a time-out (not for something made in a
    // folder above a store alone): what a change that concerns none of the process's listeners
    // costs it. For tests and measurements.
    static std::uint64_t wakeups();

private:
    using Clock = std::chrono::steady_clock;

    // A topic's marker file in the store's folder.
    struct Marker {
        int watch = -1; // of the file; -1 while it does not exist (or cannot be watched)
        bool fired = false;
    };
    struct Watcher {
        std::shared_ptr<Listener> listener;
        std::vector<std::string> markers; // the file names of its topics' markers
        std::int64_t seen = -1;           // the store's data_version when it was last told
        bool newcomer = true;             // to be checked once, changed or not
    };

    struct WatchedStore {
        std::unique_ptr<StoreReader> reader;
        int watch = -1;                     // of the store's folder
        int watchError = 0;                 // why the folder is not watched (an errno value)
        int markerError = 0;                // why a marker is not watched (an errno value)
        std::optional<FileIdentity> folder; // which folder `watch` was set on
        std::unique_ptr<PathWatch> path;    // of the folders above
        // The names in the folder of the store file and its write-ahead log.
        std::string storeName;
        std::string walName;
        std::map<std::string, Marker> markers; // by file name, those the listeners read
        std::int64_t dataVersion = -1;
        bool marked = false;   // something unknown happened: every listener looks
        std::string lastError; // the last failure told, until a check succeeds
        // The store file that the last reader opened, and whether the one opened since is
        // another (the store was renamed over, or deleted and made anew).
        std::optional<FileIdentity> identity;
        bool replaced = false;
        // The reader of a store that left the path, closed: kept until a file is at the path
        // again, to remove its side files before a replacement is opened with them. The same
        // file back needs them.
        std::unique_ptr<StoreReader> left;
        std::vector<Watcher> listeners;
    };

    Notifier();
    void run();
    // The poll() time-out in milliseconds: the next trouble poll, or -1.
    int timeout(Clock::time_point now) const;
    void readEvents();
    void onEvent(const std::string& path, WatchedStore& store, std::uint32_t mask,
                 const char* name);
    void takePending();
    void watchFolder(const std::string& path, WatchedStore& store);
    // Watches the markers of the topics the store's listeners read now, and no others; with
    // `again`, sets every watch anew (the folder is another one).
    void watchMarkers(const std::string& path, WatchedStore& store, bool again);
    void watchMarker(const std::string& path, WatchedStore& store, const std::string& name,
                     Marker& marker);
    void releaseMarker(Marker& marker);
    // The file name of a topic's marker of the store at `path`.
    static std::string markerName(const std::string& path, const std::string& topic);
    // After an event on the store's path: watches the folder that is at the path now, when it
    // is another one, and has the store checked.
    void followFolder(const std::string& path, WatchedStore& store);
    // Removes a watch of a folder or marker that no store uses any more (the kernel gives a file
    // watched twice one watch).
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
