#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cdsapi {

class CdsError;
class Listener;
class StoreReader;

// The one notification thread of the process, shared by every accessor and admin object.
// It sleeps in poll() on an inotify watch of each store's commit marker (written after every
// commit by any process through this library) and wakes for nothing else, except a slow safety
// poll of PRAGMA data_version that catches writers outside the library.
class Notifier {
public:
    // How often every watched store is checked without a wake-up.
    static constexpr std::chrono::milliseconds kSafetyPoll{2000};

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

private:
    struct WatchedStore {
        std::unique_ptr<StoreReader> reader;
        int watch = -1;
        std::int64_t dataVersion = -1;
        bool marked = false;
        std::string lastError; // the last failure told, until a check succeeds
        std::vector<std::shared_ptr<Listener>> listeners;
        std::vector<std::shared_ptr<Listener>> newcomers;
    };

    Notifier();
    void run();
    void readEvents();
    void takePending();
    void watchMarker(const std::string& path, WatchedStore& store);
    void openReader(const std::string& path, WatchedStore& store);
    void check(const std::string& path, WatchedStore& store, bool safetyPoll);
    // Drops the store's reader after `error`; tells of the error unless the store is gone or
    // the same error was told last.
    void failed(const std::string& path, WatchedStore& store, const CdsError& error);
    void dropClosed();

    int mInotify = -1;
    int mWake = -1;

    std::mutex mMutex;
    std::condition_variable mTaken;
    std::vector<std::shared_ptr<Listener>> mPending;
    std::uint64_t mAdded = 0;
    std::uint64_t mIntegrated = 0;
    bool mStarted = false;

    // Owned by the notification thread.
    std::map<std::string, WatchedStore> mStores;
    std::chrono::steady_clock::time_point mNextSafetyPoll;
};

} // namespace cdsapi
