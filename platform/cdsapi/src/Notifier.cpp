#include "Notifier.h"

#include "Diagnostic.h"
#include "Listener.h"
#include "StoreFiles.h"
#include "StoreReader.h"
#include "cdsapi/Types.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace cdsapi {
namespace {

thread_local bool tOnNotificationThread = false;
std::atomic<Notifier*> gRunning{nullptr};
std::atomic<std::uint64_t> gWakeups{0};

// Writes and comings and goings of the files in a store's folder, and the folder's own end.
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                        IN_ATTRIB | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string errnoText() {
    return std::generic_category().message(errno);
}

} // namespace

Notifier& Notifier::instance() {
    // Lives as long as the process, like its thread: callbacks may run until the process ends.
    static Notifier* notifier = new Notifier;
    return *notifier;
}

bool Notifier::onNotificationThread() {
    return tOnNotificationThread;
}

Notifier::Notifier() {
    mInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mInotify < 0) {
        diagnostic("no inotify (" + errnoText() + "); changes are seen only by a poll every 2 s");
    }
    mMounts = openMountTable();
    mWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mWake < 0) {
        throw CdsError("subscribe: cannot create the notification thread's event: " + errnoText());
    }
}

void Notifier::add(const std::shared_ptr<Listener>& listener, bool waitForBase) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mStarted) {
        std::thread(&Notifier::run, this).detach();
        mStarted = true;
        gRunning.store(this);
    }
    listener->handedToNotifier();
    mPending.push_back(listener);
    const std::uint64_t ticket = ++mAdded;
    const std::uint64_t one = 1;
    // An eventfd write cannot fail short of a bug; a lost wake-up is caught at the next one.
    [[maybe_unused]] const ssize_t woken = write(mWake, &one, sizeof one);
    if (waitForBase && !onNotificationThread()) {
        mTaken.wait(lock, [&] { return mIntegrated >= ticket; });
    }
}

void Notifier::wakeIfRunning() {
    if (Notifier* notifier = gRunning.load()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t woken = write(notifier->mWake, &one, sizeof one);
    }
}

std::uint64_t Notifier::wakeups() {
    return gWakeups.load();
}

void Notifier::run() {
    tOnNotificationThread = true;
    mNextTroublePoll = Clock::now() + kTroublePoll;
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign({{mWake, POLLIN, 0}, {mInotify, POLLIN, 0}, {mMounts, POLLPRI, 0}});
        for (const auto& entry : mStores) {
            if (entry.second.path) {
                fds.push_back({entry.second.path->fd(), POLLIN, 0}); // -1 is left out by poll
            }
        }
        const int ready = poll(fds.data(), fds.size(), timeout(Clock::now()));
        gWakeups.fetch_add(1, std::memory_order_relaxed);
        if (ready < 0 && errno != EINTR) {
            diagnostic("notification thread: poll failed: " + errnoText());
            std::this_thread::sleep_for(kTroublePoll);
        }
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(mWake, &count, sizeof count);
        readEvents(Clock::now());
        takePending();
        dropClosed();
        // Each path watch tells for itself of a mount (the poll above only woke the thread).
        for (auto& [path, store] : mStores) {
            if (!store.path->quiet()) {
                followFolder(path, store);
            }
        }

        const auto now = Clock::now();
        const bool troublePoll = now >= mNextTroublePoll;
        if (troublePoll) {
            mNextTroublePoll = now + kTroublePoll;
        }
        for (auto& [path, store] : mStores) {
            bool force = false;
            if (troublePoll && inTrouble(store)) {
                if (store.watch < 0) {
                    watchFolder(path, store);
                }
                force = true;
            }
            if (store.outsideWrite && now >= store.outsideCheckAt) {
                store.outsideWrite = false;
                force = true;
            }
            check(path, store, force);
        }
        tellWatchLimit();
    }
}

void Notifier::followFolder(const std::string& path, WatchedStore& store) {
    if (store.watch >= 0 && folderIdentity(path) == store.folder) {
        return; // the same folder: what happened in it is told by its own watch
    }
    const int old = store.watch;
    store.watch = -1;
    releaseWatch(old);
    watchFolder(path, store);
    store.marked = true;
}

void Notifier::releaseWatch(int watch) {
    const bool used = std::any_of(mStores.begin(), mStores.end(),
                                  [&](const auto& other) { return other.second.watch == watch; });
    if (watch >= 0 && !used) {
        inotify_rm_watch(mInotify, watch);
    }
}

void Notifier::tellWatchLimit() {
    const bool exhausted = std::any_of(mStores.begin(), mStores.end(), [](const auto& entry) {
        const WatchedStore& store = entry.second;
        return store.watchError == ENOSPC || (store.path && store.path->failure() == ENOSPC);
    });
    if (exhausted && !mWatchesExhausted) {
        diagnostic("no inotify watch left (fs.inotify.max_user_watches reached); changes of the "
                   "store are seen by a poll every 2 s until watches can be set again");
    } else if (!exhausted && mWatchesExhausted && !mStores.empty()) {
        diagnostic("inotify watches set again; changes of the store are seen at once");
    }
    mWatchesExhausted = exhausted;
}

int Notifier::timeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (const auto& entry : mStores) {
        const WatchedStore& store = entry.second;
        if (inTrouble(store)) {
            next = std::min(next.value_or(mNextTroublePoll), mNextTroublePoll);
        }
        if (store.outsideWrite) {
            next = std::min(next.value_or(store.outsideCheckAt), store.outsideCheckAt);
        }
    }
    if (!next) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

bool Notifier::inTrouble(const WatchedStore& store) {
    return store.watch < 0 || !store.reader || (store.path && store.path->fd() < 0);
}

void Notifier::readEvents(Clock::time_point now) {
    if (mInotify < 0) {
        return;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t size = read(mInotify, buffer, sizeof buffer);
        if (size <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            const bool overflow = (event->mask & IN_Q_OVERFLOW) != 0; // events were lost
            for (auto& entry : mStores) {
                WatchedStore& store = entry.second;
                if (overflow) {
                    store.marked = true;
                } else if (store.watch == event->wd) {
                    onEvent(store, event->mask, event->len > 0 ? event->name : "", now);
                }
            }
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void Notifier::onEvent(WatchedStore& store, std::uint32_t mask, const char* name,
                       Clock::time_point now) {
    if ((mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        // The folder went away (or was moved): watched again at the next trouble poll. The
        // watch itself is gone already.
        store.watch = -1;
        store.marked = true;
        return;
    }
    // The marker: a commit. The store file created, moved in, removed or its mode changed.
    const bool storeCameOrWent =
        store.storeName == name &&
        (mask & (IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM)) != 0;
    if (store.markerName == name || storeCameOrWent) {
        store.marked = true;
    } else if (store.storeName == name || store.walName == name) {
        if (!store.outsideWrite) {
            store.outsideWrite = true;
            store.outsideCheckAt = now + kOutsideWriteDelay;
        }
    }
}

void Notifier::takePending() {
    std::vector<std::shared_ptr<Listener>> pending;
    std::uint64_t taken = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        pending.swap(mPending);
        taken = mAdded;
    }
    for (auto& listener : pending) {
        if (listener->closed()) {
            continue; // closed before the thread took it up: its store may be gone already
        }
        const std::string& path = listener->storePath();
        auto found = mStores.find(path);
        if (found == mStores.end()) {
            found = mStores.emplace(path, WatchedStore{}).first;
            // Before the folder's watch, so that a replacement right after it is told.
            found->second.path = std::make_unique<PathWatch>(path);
            watchFolder(path, found->second);
            openReader(path, found->second);
        }
        WatchedStore& store = found->second;
        if (std::find(store.listeners.begin(), store.listeners.end(), listener) ==
            store.listeners.end()) {
            store.listeners.push_back(listener);
        }
        store.newcomers.push_back(listener);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mIntegrated = taken;
    mTaken.notify_all();
}

void Notifier::watchFolder(const std::string& path, WatchedStore& store) {
    if (mInotify < 0) {
        return;
    }
    const std::filesystem::path file(path);
    store.storeName = file.filename().string();
    store.walName = store.storeName + "-wal";
    store.markerName = std::filesystem::path(markerPath(path)).filename().string();
    // Taken first: should the folder be replaced right after, the next look finds it another.
    store.folder = folderIdentity(path);
    // -1 while the folder is missing: tried again at the next trouble poll.
    store.watch = inotify_add_watch(mInotify, file.parent_path().c_str(), kFolderEvents);
    store.watchError = store.watch < 0 ? errno : 0;
}

void Notifier::openReader(const std::string& path, WatchedStore& store) {
    try {
        store.reader = std::make_unique<StoreReader>(path);
        store.dataVersion = store.reader->dataVersion();
        store.lastError.clear();
        const std::optional<FileIdentity>& opened = store.reader->identity();
        if (store.identity && opened != store.identity) {
            store.replaced = true;
        }
        store.identity = opened;
    } catch (const CdsError& e) {
        store.reader.reset();
        failed(path, store, e);
    }
}

void Notifier::failed(const std::string& path, WatchedStore& store, const CdsError& error) {
    store.reader.reset(); // reopened at the next check
    if (!storeExists(path)) {
        // Removed with its folder (a temporary store) or by hand: nothing to tell. Should it
        // come back, its listeners hear of it as a change.
        return;
    }
    // A lasting fault is told once, not at every trouble poll.
    if (error.what() != store.lastError) {
        store.lastError = error.what();
        diagnostic(error.what());
    }
}

void Notifier::check(const std::string& path, WatchedStore& store, bool force) {
    if (!store.marked && !force && store.newcomers.empty()) {
        return;
    }
    store.marked = false;
    bool changed = false;
    if (store.reader && fileIdentity(path) != store.reader->identity()) {
        // The path names another file now, or none.
        store.reader->forgetReplacedStore();
        store.reader.reset();
    }
    if (!store.reader) {
        openReader(path, store);
        if (!store.reader) {
            return;
        }
        changed = true; // commits may have been missed while there was no reader
    }
    try {
        const std::int64_t version = store.reader->dataVersion();
        changed = changed || version != store.dataVersion;
        store.dataVersion = version;
        store.lastError.clear();
    } catch (const CdsError& e) {
        failed(path, store, e);
        return;
    }
    std::vector<std::shared_ptr<Listener>> newcomers;
    newcomers.swap(store.newcomers);
    // A callback may add or close listeners; it never touches this thread's lists directly.
    const bool replaced = store.replaced;
    store.replaced = false;
    const std::vector<std::shared_ptr<Listener>> listeners =
        changed || replaced ? store.listeners : newcomers;
    for (const auto& listener : listeners) {
        if (!listener->closed()) {
            listener->onStoreChanged(*store.reader, changed, replaced);
        }
    }
}

void Notifier::dropClosed() {
    for (auto it = mStores.begin(); it != mStores.end();) {
        auto& listeners = it->second.listeners;
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                       [](const auto& listener) { return listener->closed(); }),
                        listeners.end());
        if (listeners.empty()) {
            const int watch = it->second.watch;
            it = mStores.erase(it);
            releaseWatch(watch); // stores in one folder share its watch
        } else {
            ++it;
        }
    }
}

} // namespace cdsapi
