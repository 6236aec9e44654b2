#include "Notifier.h"

#include "Diagnostic.h"
#include "Listener.h"
#include "NotificationThread.h"
#include "StoreFiles.h"
#include "StoreReader.h"
#include "Topics.h"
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

std::atomic<std::uint64_t> gWakeups{0};

// Comings and goings of the files in a store's folder, files closed after writing, and the
// folder's own end. No IN_MODIFY: every commit of every process writes the write-ahead log.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB |
                                        IN_DELETE | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// A marker's writes. Never through a link that someone put in its place.
constexpr std::uint32_t kMarkerEvents = IN_MODIFY | IN_DONT_FOLLOW;

std::string errnoText() {
    return std::generic_category().message(errno);
}

} // namespace

Notifier& Notifier::instance() {
    // Lives as long as the process, like its thread: callbacks may run until the process ends.
    static Notifier* notifier = new Notifier;
    return *notifier;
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
        notificationThread::setWakeFd(mWake);
    }
    listener->handedToNotifier();
    mPending.push_back(listener);
    const std::uint64_t ticket = ++mAdded;
    notificationThread::wake();
    if (waitForBase && !notificationThread::current()) {
        mTaken.wait(lock, [&] { return mIntegrated >= ticket; });
    }
}

std::uint64_t Notifier::wakeups() {
    return gWakeups.load();
}

void Notifier::run() {
    notificationThread::enter();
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
        // Not the wakes by the folders above the store alone (something created in /var): they
        // are no change of the store, and a test on a busy machine could not tell them apart.
        const bool pathOnly =
            ready > 0 && std::all_of(fds.begin(), fds.begin() + 3,
                                     [](const pollfd& fd) { return fd.revents == 0; });
        if (!pathOnly) {
            gWakeups.fetch_add(1, std::memory_order_relaxed);
        }
        if (ready < 0 && errno != EINTR) {
            diagnostic("notification thread: poll failed: " + errnoText());
            std::this_thread::sleep_for(kTroublePoll);
        }
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(mWake, &count, sizeof count);
        readEvents();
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
                } else if (store.markerError != 0) {
                    watchMarkers(path, store, false);
                }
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
    const bool used = std::any_of(mStores.begin(), mStores.end(), [&](const auto& other) {
        const WatchedStore& store = other.second;
        return store.watch == watch ||
               std::any_of(store.markers.begin(), store.markers.end(),
                           [&](const auto& marker) { return marker.second.watch == watch; });
    });
    if (watch >= 0 && !used) {
        inotify_rm_watch(mInotify, watch);
    }
}

void Notifier::tellWatchLimit() {
    const bool exhausted = std::any_of(mStores.begin(), mStores.end(), [](const auto& entry) {
        const WatchedStore& store = entry.second;
        return store.watchError == ENOSPC || store.markerError == ENOSPC ||
               (store.path && store.path->failure() == ENOSPC);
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
            next = mNextTroublePoll;
        }
    }
    if (!next) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

bool Notifier::inTrouble(const WatchedStore& store) {
    return store.watch < 0 || store.markerError != 0 || !store.reader ||
           (store.path && store.path->fd() < 0);
}

void Notifier::readEvents() {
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
            for (auto& [path, store] : mStores) {
                if (overflow) {
                    store.marked = true;
                } else if (store.watch == event->wd) {
                    onEvent(path, store, event->mask, event->len > 0 ? event->name : "");
                }
                for (auto& [name, marker] : store.markers) {
                    if (marker.watch == event->wd && !overflow) {
                        // IN_IGNORED: the file is gone (a new one is told by the folder's watch).
                        marker.fired = true;
                        if ((event->mask & IN_IGNORED) != 0) {
                            marker.watch = -1;
                        }
                    }
                }
            }
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void Notifier::onEvent(const std::string& path, WatchedStore& store, std::uint32_t mask,
                       const char* name) {
    if ((mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        // The folder went away (or was moved): watched again at the next trouble poll. The
        // watch itself is gone already.
        store.watch = -1;
        store.marked = true;
        return;
    }
    const auto marker = store.markers.find(name);
    if (marker != store.markers.end()) {
        // A marker made, or another put in its place: watched from now on, and told as a commit
        // (its first write may have come before the watch). One removed is watched when it comes
        // back; the watch of the old file lasts as long as the writers that hold it open.
        if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            releaseMarker(marker->second);
            watchMarker(path, store, name, marker->second);
            marker->second.fired = true;
        } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            releaseMarker(marker->second);
        }
        return;
    }
    // The store file created, moved in, removed or its mode changed; the store or its log
    // closed after writing, which a library process does only as it ends, and a writer outside
    // the library when it is done.
    const bool storeCameOrWent =
        store.storeName == name &&
        (mask & (IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM)) != 0;
    const bool closedAfterWriting =
        (store.storeName == name || store.walName == name) && (mask & IN_CLOSE_WRITE) != 0;
    if (storeCameOrWent || closedAfterWriting) {
        store.marked = true;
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
        auto watcher =
            std::find_if(store.listeners.begin(), store.listeners.end(),
                         [&](const Watcher& known) { return known.listener == listener; });
        if (watcher == store.listeners.end()) {
            watcher =
                store.listeners.insert(store.listeners.end(), Watcher{listener, {}, -1, true});
        }
        watcher->newcomer = true;
        // Its topics may have grown (another record subscribed).
        watcher->markers.clear();
        for (const std::string& topic : listener->topics()) {
            watcher->markers.push_back(markerName(path, topic));
        }
        watcher->markers.push_back(markerName(path, topics::kEveryone));
        // Before the check that follows: a commit after it is told by the watch, one before
        // by the check.
        watchMarkers(path, store, false);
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
    // Taken first: should the folder be replaced right after, the next look finds it another.
    store.folder = folderIdentity(path);
    // -1 while the folder is missing: tried again at the next trouble poll.
    store.watch = inotify_add_watch(mInotify, file.parent_path().c_str(), kFolderEvents);
    store.watchError = store.watch < 0 ? errno : 0;
    // The markers in this folder: a folder that replaced the old one has its own.
    watchMarkers(path, store, true);
}

void Notifier::watchMarkers(const std::string& path, WatchedStore& store, bool again) {
    std::map<std::string, Marker> wanted;
    for (const Watcher& watcher : store.listeners) {
        for (const std::string& name : watcher.markers) {
            wanted.emplace(name, Marker{});
        }
    }
    for (auto& [name, marker] : store.markers) {
        const auto kept = wanted.find(name);
        if (kept != wanted.end() && !again) {
            kept->second = marker;
        } else {
            releaseMarker(marker);
        }
    }
    store.markers.clear(); // before the watches are set: releaseMarker looks at them
    store.markerError = 0;
    for (auto& [name, marker] : wanted) {
        if (marker.watch < 0 && store.watch >= 0) {
            watchMarker(path, store, name, marker);
        }
    }
    store.markers = std::move(wanted);
}

void Notifier::watchMarker(const std::string& path, WatchedStore& store, const std::string& name,
                           Marker& marker) {
    if (mInotify < 0) {
        return;
    }
    const std::string file = (std::filesystem::path(path).parent_path() / name).string();
    marker.watch = inotify_add_watch(mInotify, file.c_str(), kMarkerEvents);
    // A marker not made yet is watched when the folder's watch tells of it.
    if (marker.watch < 0 && errno != ENOENT) {
        store.markerError = errno;
    }
}

void Notifier::releaseMarker(Marker& marker) {
    const int watch = marker.watch;
    marker.watch = -1;
    if (watch >= 0) {
        releaseWatch(watch);
    }
}

std::string Notifier::markerName(const std::string& path, const std::string& topic) {
    return std::filesystem::path(topicMarkerPath(path, topic)).filename().string();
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
    const bool fired = std::any_of(store.markers.begin(), store.markers.end(),
                                   [](const auto& marker) { return marker.second.fired; });
    const bool newcomers = std::any_of(store.listeners.begin(), store.listeners.end(),
                                       [](const Watcher& watcher) { return watcher.newcomer; });
    if (!store.marked && !force && !fired && !newcomers) {
        return;
    }
    // Something that no marker tells: every listener looks at whether the store moved on since
    // it was last told.
    bool everyone = store.marked || force;
    store.marked = false;
    const std::optional<FileIdentity> atPath = fileIdentity(path);
    if (store.reader && atPath != store.reader->identity()) {
        // The path names another file now, or none: moved away, deleted or replaced. Nothing is
        // removed while it names none (see Connection::followStore).
        store.reader->leave();
        store.left = std::move(store.reader);
    }
    if (store.left && atPath) {
        if (atPath != store.left->identity()) {
            store.left->forgetSideFiles();
        }
        store.left.reset();
    }
    bool reopened = false;
    if (!store.reader) {
        openReader(path, store);
        if (!store.reader) {
            return; // the markers stay fired: told at the next check
        }
        reopened = true; // commits may have been missed while there was no reader
    }
    std::int64_t version = 0;
    try {
        version = store.reader->dataVersion();
        store.dataVersion = version;
        store.lastError.clear();
    } catch (const CdsError& e) {
        failed(path, store, e);
        return;
    }
    // A callback may add or close listeners; it never touches this thread's lists directly.
    const bool replaced = store.replaced;
    store.replaced = false;
    std::vector<std::pair<std::shared_ptr<Listener>, bool>> calls;
    for (Watcher& watcher : store.listeners) {
        // A marker of its topics tells a commit of them even when an earlier look has read
        // data_version past it already (the marker is written after the commit).
        const bool hit = std::any_of(
            watcher.markers.begin(), watcher.markers.end(), [&](const std::string& name) {
                const auto marker = store.markers.find(name);
                return marker != store.markers.end() && marker->second.fired;
            });
        const bool changed = reopened || hit || (everyone && version != watcher.seen);
        if (changed || replaced || watcher.newcomer) {
            calls.emplace_back(watcher.listener, changed);
            watcher.seen = version;
        }
        watcher.newcomer = false;
    }
    for (auto& marker : store.markers) {
        marker.second.fired = false;
    }
    for (const auto& [listener, changed] : calls) {
        if (!listener->closed()) {
            listener->onStoreChanged(*store.reader, changed, replaced);
        }
    }
}

void Notifier::dropClosed() {
    for (auto it = mStores.begin(); it != mStores.end();) {
        auto& listeners = it->second.listeners;
        const auto closed =
            std::remove_if(listeners.begin(), listeners.end(),
                           [](const Watcher& watcher) { return watcher.listener->closed(); });
        if (closed == listeners.end()) {
            ++it;
            continue;
        }
        listeners.erase(closed, listeners.end());
        if (listeners.empty()) {
            std::vector<int> watches{it->second.watch};
            for (const auto& marker : it->second.markers) {
                watches.push_back(marker.second.watch);
            }
            it = mStores.erase(it);
            for (const int watch : watches) {
                releaseWatch(watch); // stores in one folder share its watch
            }
        } else {
            watchMarkers(it->first, it->second, false); // the topics nobody reads any more go
            ++it;
        }
    }
}

} // namespace cdsapi
