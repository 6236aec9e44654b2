#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cdsapi {

class StoreReader;

// Something the notification thread tells about changes of one store: the subscriptions of an
// accessor, or the watch of an admin object. Callbacks run on the notification thread only.
// close() ends them: once it returns, no callback is running or will run -- except when close()
// is called on the notification thread itself (from inside a callback), where waiting would
// deadlock; the callback that is running then is the caller, and none comes after it.
class Listener {
public:
    Listener(std::string storePath, std::string owner);
    virtual ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const std::string& storePath() const { return mStorePath; }
    bool closed() const { return mClosed.load(); }
    void close();
    // Called by the notifier when the listener is handed to it: only then does close() have to
    // wake the notification thread to drop it. Closing an accessor that never subscribed (a
    // task's fresh accessor) wakes nobody.
    void handedToNotifier() { mHanded.store(true); }

    // On the notification thread: `dataChanged` when a commit was seen since the last call,
    // false for the first check after the listener was added; `replaced` when the file at the
    // store's path is another one than at the last call (renamed over, or deleted and made
    // anew), so that everything read from the store may have changed.
    virtual void onStoreChanged(StoreReader& reader, bool dataChanged, bool replaced) = 0;
    // The topics (see Topics.h) of the commits that concern this listener: the notification
    // thread wakes for these only. Asked again each time the listener is handed to it.
    virtual std::vector<std::string> topics() = 0;

protected:
    using Call = std::function<void()>;

    // Runs `calls` in order on this (the notification) thread with the state lock released,
    // unless the listener is closed; `lock` holds mMutex on entry and on return.
    void deliver(std::unique_lock<std::mutex>& lock, const std::vector<Call>& calls);
    // Called by close() once nothing runs any more: hands the callbacks out, to be destroyed
    // without the lock held.
    virtual std::vector<std::shared_ptr<const void>> takeCallbacks() = 0;
    const std::string& owner() const { return mOwner; }

    std::mutex mMutex;

private:
    const std::string mStorePath;
    const std::string mOwner;
    std::condition_variable mIdle;
    std::atomic<bool> mClosed{false};
    std::atomic<bool> mHanded{false};
    bool mDelivering = false;
};

} // namespace cdsapi
