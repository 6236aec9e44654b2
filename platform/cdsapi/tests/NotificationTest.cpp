#include "Connection.h"
#include "Notifier.h"
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "TestHelpers.h"
#include "testsupport/FdCapture.h"
#include "testsupport/Namespace.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using cdsapi::test::marked;
using cdsapi::test::markOf;
using testsupport::waitFor;

const std::string kKey = "KIV_SCHEDULE_SERVICE";
const std::string kFence = "FENCE";

// Counts the callbacks of one subscription and remembers the record's mark at the last one.
struct Recorder {
    std::atomic<int> calls{0};
    std::atomic<int> lastMark{0};
    std::atomic<bool> onCallerThread{false};

    void subscribe(cdsapi::CdsAccessor& accessor, const std::string& key) {
        const auto caller = std::this_thread::get_id();
        accessor.oob().subscribe(key, [this, &accessor, key, caller](const std::string& got) {
            EXPECT_EQ(got, key);
            onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
            lastMark = markOf(accessor.oob().get(key));
            ++calls;
        });
    }
};

// Holds the notification thread inside a callback until opened, so that changes pile up.
class Gate {
public:
    explicit Gate(cdsapi::CdsAccessor& accessor) {
        accessor.oob().subscribe("GATE", [this](const std::string&) {
            std::unique_lock<std::mutex> lock(mMutex);
            mEntered = true;
            mChanged.wait(lock, [this] { return mOpen; });
            mEntered = false;
        });
    }
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void close(cdsapi::CdsAccessor& writer) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mOpen = false;
        }
        writer.oob().set("GATE", marked(++mCloses));
        ASSERT_TRUE(waitFor([this] {
            std::lock_guard<std::mutex> lock(mMutex);
            return mEntered;
        }));
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mOpen = true;
    int mCloses = 0;
};

// The inotify watches that the process holds, over all its inotify descriptors.
int inotifyWatches() {
    int watches = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error).string() != "anon_inode:inotify") {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            watches += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        }
    }
    return watches;
}

class NotificationTest : public ::testing::Test {
protected:
    void runWriter(const std::vector<std::string>& args) {
        testsupport::Process writer(CDSAPI_TEST_WRITER, args);
        const auto status = writer.wait(std::chrono::seconds(20));
        ASSERT_EQ(status, 0) << writer.err();
    }

    testsupport::TempStore mStore;
};

TEST_F(NotificationTest, ABurstOfAnotherProcessEndsInACallbackAfterItsLastChange) {
    Recorder recorder;
    cdsapi::CdsAccessor accessor("subscriber", true);
    recorder.subscribe(accessor, kKey);

    runWriter({"set", kKey, "1", "100"});

    EXPECT_TRUE(waitFor([&] { return recorder.lastMark == 100; })) << recorder.lastMark;
    EXPECT_GE(recorder.calls, 1);
    EXPECT_FALSE(recorder.onCallerThread);
}

TEST_F(NotificationTest, OwnWritesDoNotNotifyTheWritersSubscriptions) {
    Recorder ownKey, ownFence, otherKey;
    cdsapi::CdsAccessor writer("writer", true);
    cdsapi::CdsAccessor other("other", true);
    ownKey.subscribe(writer, kKey);
    ownFence.subscribe(writer, kFence);
    otherKey.subscribe(other, kKey);

    for (int mark = 1; mark <= 3; ++mark) {
        writer.oob().set(kKey, marked(mark));
    }
    ASSERT_TRUE(waitFor([&] { return otherKey.lastMark == 3; }));
    // The fence is committed after the writer's own changes: once its callback has come, a
    // callback of those changes would have come before it.
    other.oob().set(kFence, marked(1));
    ASSERT_TRUE(waitFor([&] { return ownFence.calls == 1; }));
    EXPECT_EQ(ownKey.calls, 0);
}

TEST_F(NotificationTest, AnUndeliveredForeignChangeIsNotHiddenByAnOwnWrite) {
    Recorder recorder;
    cdsapi::CdsAccessor gateHolder("gate", true);
    cdsapi::CdsAccessor writer("writer", true);
    cdsapi::CdsAccessor other("other", true);
    Gate gate(gateHolder);
    recorder.subscribe(writer, kKey);

    gate.close(other);
    other.oob().set(kKey, marked(1));  // still undelivered when ...
    writer.oob().set(kKey, marked(2)); // ... the writer writes on top of it
    gate.open();

    EXPECT_TRUE(waitFor([&] { return recorder.calls == 1; }));
    EXPECT_EQ(recorder.lastMark, 2);
}

TEST_F(NotificationTest, NoCallbackRunsOnceTheDestructorHasReturned) {
    std::atomic<bool> entered{false}, release{false}, destroyed{false};
    std::atomic<int> calls{0};
    std::atomic<bool> ranAfterDestruction{false};
    Recorder witness;
    cdsapi::CdsAccessor other("other", true);
    cdsapi::CdsAccessor observer("observer", true);
    witness.subscribe(observer, kKey);
    auto doomed = std::make_unique<cdsapi::CdsAccessor>("doomed", true);
    doomed->oob().subscribe(kKey, [&](const std::string&) {
        ++calls;
        entered = true;
        waitFor([&] { return release.load(); });
        // The destructor must still be waiting for this callback.
        ranAfterDestruction = ranAfterDestruction || destroyed;
        waitFor([&] { return destroyed.load(); }, std::chrono::milliseconds(200));
        ranAfterDestruction = ranAfterDestruction || destroyed;
    });

    other.oob().set(kKey, marked(1));
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    std::thread destroyer([&] {
        doomed.reset();
        destroyed = true;
    });
    release = true;
    destroyer.join();
    EXPECT_FALSE(ranAfterDestruction);

    other.oob().set(kKey, marked(2));
    ASSERT_TRUE(waitFor([&] { return witness.lastMark == 2; }));
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationTest, AnAccessorMayBeDestroyedFromACallback) {
    cdsapi::CdsAccessor other("other", true);
    auto self = std::make_unique<cdsapi::CdsAccessor>("self", true);
    auto victim = std::make_unique<cdsapi::CdsAccessor>("victim", true);
    std::atomic<int> selfCalls{0}, victimCalls{0};
    std::atomic<bool> done{false};
    victim->oob().subscribe(kKey, [&](const std::string&) { ++victimCalls; });
    // Subscribed after the victim, so that it mostly runs after the victim's callback in one
    // pass; a wake of the notification thread between the two reads of the change (the store's
    // folder or the mount table moving, on a busy machine) lets it run first, and then the
    // destroyed victim is never called.
    self->oob().subscribe(kKey, [&](const std::string&) {
        ++selfCalls;
        victim.reset(); // another accessor, from this callback
        self.reset();   // its own accessor, from inside its own callback
        done = true;
    });
    Recorder witness;
    cdsapi::CdsAccessor observer("observer", true);
    witness.subscribe(observer, kKey);

    other.oob().set(kKey, marked(1));
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    other.oob().set(kKey, marked(2));
    ASSERT_TRUE(waitFor([&] { return witness.lastMark == 2; }));
    EXPECT_EQ(selfCalls, 1);
    EXPECT_LE(victimCalls, 1);
}

// Closing the last subscriber of a store wakes the notification thread at once, which then
// stops watching the store: nothing else would wake it while the store is idle. Another accessor
// keeps the store's connection open (closing its files would wake the thread as well), with its
// own path watch set from its first call.
TEST_F(NotificationTest, TheLastSubscriberClosedEndsTheStoresWatchesAtOnce) {
    cdsapi::Connection::watchPathsAfter(std::chrono::milliseconds(0));
    cdsapi::CdsAccessor keeper("keeper", true);
    keeper.oob().get(kKey);
    const int before = inotifyWatches();
    auto subscriber = std::make_unique<cdsapi::CdsAccessor>("subscriber", true);
    subscriber->oob().subscribe(kKey, [](const std::string&) {});
    ASSERT_TRUE(waitFor([&] { return inotifyWatches() > before; }));
    subscriber.reset();
    EXPECT_TRUE(waitFor([&] { return inotifyWatches() == before; }))
        << inotifyWatches() << " watches, " << before << " before";
    cdsapi::Connection::watchPathsAfter(std::chrono::seconds(1));
}

TEST_F(NotificationTest, AThrowingCallbackIsReportedAndNotificationsGoOn) {
    testsupport::FdCapture err(2);
    Recorder recorder;
    cdsapi::CdsAccessor other("other", true);
    cdsapi::CdsAccessor accessor("thrower", true);
    accessor.oob().subscribe(kKey, [](const std::string&) { throw std::runtime_error("boom"); });
    recorder.subscribe(accessor, kKey);

    other.oob().set(kKey, marked(1));
    ASSERT_TRUE(waitFor([&] { return recorder.lastMark == 1; }));
    other.oob().set(kKey, marked(2));
    ASSERT_TRUE(waitFor([&] { return recorder.lastMark == 2; }));
    EXPECT_NE(err.text().find("cdsapi: a change callback of client \"thrower\" failed: boom"),
              std::string::npos)
        << err.text();
}

TEST_F(NotificationTest, AWatchSeesChannelWritesOfAnotherProcess) {
    cdsapi::StoreAdmin admin;
    const auto device = admin.ensureDevice(cdsapi::kNoParent, "Env", 20);
    std::atomic<int> changes{0};
    admin.watch([&] { ++changes; });

    runWriter({"channel", std::to_string(device), "PowerDistribution.Measure.Temperature", "31"});

    EXPECT_TRUE(waitFor([&] { return changes >= 1; }));
    const auto channels = admin.channels(device);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].value, qz::CValue(std::int32_t{31}));
}

TEST_F(NotificationTest, AWriterOutsideTheLibraryIsSeenThroughItsWriteAheadLog) {
    Recorder recorder;
    cdsapi::CdsAccessor accessor("subscriber", true);
    accessor.oob().set(kKey, marked(1));
    recorder.subscribe(accessor, kKey);
    // As the sqlite3 shell would: no version, no commit marker.
    testsupport::rawSql(mStore.path(), "UPDATE settings SET value = " +
                                           testsupport::sqlBlob(marked(5).SerializeAsString()) +
                                           " WHERE key = '" + kKey + "'");
    EXPECT_TRUE(waitFor([&] { return recorder.lastMark == 5; }));
}

// A process pays for the changes it reads, not for everyone's: the notification thread of a
// subscriber of one key does not wake for other keys, channel values, alarm events, audit
// records or new devices, and still wakes for its own key.
TEST_F(NotificationTest, ASubscriberWakesOnlyForItsOwnRecord) {
    Recorder recorder;
    cdsapi::CdsAccessor subscriber("subscriber", true);
    recorder.subscribe(subscriber, kKey);
    cdsapi::CdsAccessor writer("writer", true);
    cdsapi::StoreAdmin admin;
    auto& inBand = writer.inBand();
    const auto device = admin.ensureDevice(cdsapi::kNoParent, "Env", 20);
    const auto measure = inBand.emplaceChannel(device, "Measure", true);
    const auto alarm = inBand.emplaceChannel(device, "Alarm", true);
    inBand.setChannelAlarmEnabled(alarm, true);
    const auto foreignChanges = [&](int round) {
        writer.oob().set(kFence, marked(round));
        inBand.setChannelCValue(measure, qz::CValue(std::int32_t{round}));
        inBand.setChannelCValue(alarm, qz::CValue(round % 2 == 0)); // an alarm event too
        cdsapi::AuditRecord record;
        record.text = "round " + std::to_string(round);
        admin.appendAudit(record);
        admin.ensureDevice(device, "Child" + std::to_string(round));
    };
    // The first change of each kind may make a file beside the store, which the thread sees come.
    foreignChanges(1);
    writer.oob().set(kKey, marked(1));
    ASSERT_TRUE(waitFor([&] { return recorder.lastMark == 1; }));

    const std::uint64_t before = cdsapi::Notifier::wakeups();
    for (int round = 2; round <= 21; ++round) {
        foreignChanges(round);
    }
    writer.oob().set(kKey, marked(2));
    ASSERT_TRUE(waitFor([&] { return recorder.lastMark == 2; }));
    // The own key's change: one wake, or two when its write came in two events.
    EXPECT_LE(cdsapi::Notifier::wakeups() - before, 2u);
    EXPECT_EQ(recorder.calls, 2);
}

// A follower of the alarm log (cardnotifyd, alarm log --follow) is woken by alarm events only,
// not by the settings, channel values or audit records around them.
TEST_F(NotificationTest, AWatchIsWokenOnlyByItsTopics) {
    cdsapi::StoreAdmin admin;
    cdsapi::CdsAccessor writer("writer", true);
    auto& inBand = writer.inBand();
    const auto device = admin.ensureDevice(cdsapi::kNoParent, "Env", 20);
    const auto measure = inBand.emplaceChannel(device, "Measure", true);
    const auto alarm = inBand.emplaceChannel(device, "Alarm", true);
    cdsapi::AuditRecord record;
    const auto otherChanges = [&](int round) {
        writer.oob().set(kKey, marked(round));
        inBand.setChannelCValue(measure, qz::CValue(std::int32_t{round}));
        admin.appendAudit(record);
    };
    otherChanges(1);
    inBand.setChannelAlarmEnabled(alarm, true); // the alarm log's first event
    std::atomic<int> calls{0};
    cdsapi::StoreAdmin follower;
    follower.watch([&] { ++calls; }, {cdsapi::StoreTopic::AlarmEvents});

    const std::uint64_t before = cdsapi::Notifier::wakeups();
    for (int round = 2; round <= 21; ++round) {
        otherChanges(round);
    }
    inBand.setChannelCValue(alarm, qz::CValue(true)); // raised
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_LE(cdsapi::Notifier::wakeups() - before, 2u);
}

// A record's marker that someone else planted beside the store (a link, a FIFO) is never written
// through nor blocked on: the writer says so once, and the record's changes reach its subscribers
// as changes for every listener.
TEST_F(NotificationTest, APlantedMarkerIsToldOnceAndTheChangesStillArrive) {
    const std::string linked = "LINKED_KEY";
    const std::string piped = "PIPED_KEY";
    const std::string target = mStore.file("elsewhere");
    std::fclose(std::fopen(target.c_str(), "w"));
    cdsapi::CdsAccessor writer("writer", true);
    ASSERT_EQ(symlink(target.c_str(), (mStore.path() + "-notify.settings." + linked).c_str()), 0);
    ASSERT_EQ(mkfifo((mStore.path() + "-notify.settings." + piped).c_str(), 0600), 0);
    Recorder linkedRecorder, pipedRecorder;
    cdsapi::CdsAccessor subscriber("subscriber", true);
    linkedRecorder.subscribe(subscriber, linked);
    pipedRecorder.subscribe(subscriber, piped);
    testsupport::FdCapture err(2);

    for (int mark = 1; mark <= 2; ++mark) {
        writer.oob().set(linked, marked(mark));
        writer.oob().set(piped, marked(mark));
        EXPECT_TRUE(waitFor([&] { return linkedRecorder.lastMark == mark; }));
        EXPECT_TRUE(waitFor([&] { return pipedRecorder.lastMark == mark; }));
    }
    const std::string text = err.text();
    for (const std::string& key : {linked, piped}) {
        const std::string told = "\"" + mStore.path() + "-notify.settings." + key + "\"";
        EXPECT_NE(text.find(told), std::string::npos) << text;
        EXPECT_EQ(text.find(told), text.rfind(told)) << text;
    }
    EXPECT_EQ(std::filesystem::file_size(target), 0u); // nothing written through the link
}

// A store replaced before the notification thread took up a new subscription (the thread busy
// in a callback of another store) is told to it, though the new store holds the same version of
// the record and the same generation: what it had seen was read from another file.
TEST_F(NotificationTest, AStoreReplacedBeforeTheThreadTookTheSubscriptionUpIsTold) {
    const std::string gatePath = mStore.dir() + "/gate/store.db";
    cdsapi::CdsAccessor gateHolder("gate", true, gatePath);
    cdsapi::CdsAccessor gateWriter("gate writer", true, gatePath);
    Gate gate(gateHolder);
    cdsapi::CdsAccessor writer("writer", true, mStore.path());
    writer.oob().set(kKey, marked(1));
    // The replacement: mark 2 under the version of the record that the store holds.
    const std::string copy = mStore.file("copy.db");
    testsupport::rawSql(mStore.path(), "VACUUM INTO '" + copy + "'");
    cdsapi::CdsAccessor("maker", true, copy).oob().set(kKey, marked(2));
    testsupport::rawSql(copy,
                        "UPDATE settings SET version = version - 1 WHERE key = '" + kKey + "'");

    gate.close(gateWriter);
    Recorder recorder;
    cdsapi::CdsAccessor subscriber("subscriber", true, mStore.path());
    recorder.subscribe(subscriber, kKey);
    ASSERT_EQ(std::rename(copy.c_str(), mStore.path().c_str()), 0);
    gate.open();

    EXPECT_TRUE(waitFor([&] { return recorder.lastMark == 2; })) << recorder.lastMark;
}

// A test that subscribes and ends quickly removes its temporary store before the notification
// thread has even taken up the subscription. The thread must not go looking for that store
// then, nor report it missing on the standard error of whatever runs next.
TEST(NotificationVanishedStore, AStoreRemovedBeforeTheThreadSawItIsDroppedQuietly) {
    testsupport::TempStore temp;
    const std::string folder = temp.file("vanishing");
    testsupport::FdCapture err(2);
    Recorder recorder;
    cdsapi::CdsAccessor holder("holder", true, temp.path());
    cdsapi::CdsAccessor writer("writer", true, temp.path());
    Gate gate(holder);
    recorder.subscribe(holder, kFence);
    gate.close(writer);

    {
        cdsapi::CdsAccessor shortLived("short-lived", true, folder + "/store.db");
        shortLived.oob().subscribe(kKey, [](const std::string&) {});
        shortLived.oob().set(kKey, marked(1));
    }
    std::filesystem::remove_all(folder);
    gate.open();

    writer.oob().set(kFence, marked(1)); // seen at a later pass than the subscription's
    ASSERT_TRUE(waitFor([&] { return recorder.lastMark == 1; }));
    EXPECT_EQ(err.text().find("cdsapi:"), std::string::npos) << err.text();
}

// A store put at the path by other means than writing into it: the subscriber is told of the
// new store, and hears the commits of other processes into it, whichever part of the path was
// replaced (a state folder restored from elsewhere) or mounted over.
class NotificationFollowsPath : public ::testing::Test {
protected:
    using Replace = std::function<void(const std::filesystem::path& store,
                                       const std::filesystem::path& replacement)>;

    // The store at "above/cds/store.db" in a temporary folder, and its replacement at
    // "beside/cds/store.db", which holds mark 2 under kKey. After `replace`, the subscriber must
    // see mark 2, then mark 3 from another process.
    void expectFollowed(const Replace& replace) {
        namespace fs = std::filesystem;
        testsupport::TempStore temp;
        const fs::path store = fs::path(temp.dir()) / "above" / "cds" / "store.db";
        const fs::path replacement = fs::path(temp.dir()) / "beside" / "cds" / "store.db";
        cdsapi::CdsAccessor("maker", true, replacement.string()).oob().set(kKey, marked(2));
        Recorder recorder;
        cdsapi::CdsAccessor subscriber("subscriber", true, store.string());
        recorder.subscribe(subscriber, kKey);
        cdsapi::CdsAccessor("other", true, store.string()).oob().set(kKey, marked(1));
        // The notification thread holds the store before it is replaced, as a daemon's does. One
        // that first opens the new store while the old one's side files are still beside it would
        // take the old log for the new store's.
        ASSERT_TRUE(waitFor([&] { return recorder.lastMark == 1; })) << recorder.lastMark;

        replace(store, replacement);
        EXPECT_TRUE(waitFor([&] { return recorder.lastMark == 2; })) << recorder.lastMark;
        testsupport::Process writer(CDSAPI_TEST_WRITER, {"set", kKey, "3", "3"},
                                    {"CDS_STORE=" + store.string()});
        ASSERT_EQ(writer.wait(std::chrono::seconds(20)), 0) << writer.err();
        EXPECT_TRUE(waitFor([&] { return recorder.lastMark == 3; })) << recorder.lastMark;
    }
};

TEST_F(NotificationFollowsPath, WhicheverPartOfThePathWasReplaced) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        Replace replace;
    };
    // The folder `levelsUp` above the store renamed away and made anew, the replacement moved in.
    const auto replaceFolder = [](int levelsUp) {
        return [levelsUp](const fs::path& store, const fs::path& replacement) {
            cdsapi::test::replaceFolderOf(store, replacement, levelsUp);
        };
    };
    const Case cases[] = {
        {"store renamed over", [](const fs::path& store,
                                  const fs::path& replacement) { fs::rename(replacement, store); }},
        {"its folder replaced", replaceFolder(1)},
        {"a folder above replaced", replaceFolder(2)},
        {"a folder above moved in from beside it",
         [](const fs::path& store, const fs::path& replacement) {
             const fs::path above = store.parent_path().parent_path();
             fs::rename(above, above.string() + ".old");
             fs::rename(replacement.parent_path().parent_path(), above);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFollowed(c.replace);
    }
}

// A folder mounted over the store's folder while the store is in use: the connection, which
// watches the path by then, and the notification thread both follow the store it holds.
TEST_F(NotificationFollowsPath, AFolderMountedOverTheStoresFolder) {
    if (!testsupport::inOwnNamespace()) {
        return;
    }
    cdsapi::Connection::watchPathsAfter(std::chrono::milliseconds(0));
    expectFollowed(
        [](const std::filesystem::path& store, const std::filesystem::path& replacement) {
            const std::string from = replacement.parent_path().string();
            const std::string onto = store.parent_path().string();
            ASSERT_EQ(mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr), 0)
                << std::generic_category().message(errno);
        });
}

// When the user's inotify watches are all taken, changes still arrive (by the notification
// thread's poll), and the process says so once; once watches can be set again, it says that too.
TEST(NotificationWithoutWatches, IsToldOnceWhenItStartsAndWhenItEnds) {
    if (!testsupport::inOwnNamespace()) {
        return;
    }
    testsupport::setNamespaceLimit("user/max_inotify_watches", 0);
    testsupport::TempStore temp;
    testsupport::FdCapture err(2);
    Recorder recorder;
    cdsapi::CdsAccessor subscriber("subscriber", true);
    recorder.subscribe(subscriber, kKey);
    for (int mark = 1; mark <= 2; ++mark) {
        testsupport::Process writer(CDSAPI_TEST_WRITER,
                                    {"set", kKey, std::to_string(mark), std::to_string(mark)});
        ASSERT_EQ(writer.wait(std::chrono::seconds(20)), 0) << writer.err();
        EXPECT_TRUE(waitFor([&] { return recorder.lastMark == mark; })) << recorder.lastMark;
    }
    const std::string exhausted = "no inotify watch left";
    EXPECT_NE(err.text().find(exhausted), std::string::npos) << err.text();
    EXPECT_EQ(err.text().find(exhausted), err.text().rfind(exhausted)) << err.text();

    testsupport::setNamespaceLimit("user/max_inotify_watches", 1000);
    EXPECT_TRUE(waitFor([&] {
        return err.text().find("inotify watches set again") != std::string::npos;
    })) << err.text();
}

// A process that only follows the store (a daemon between two calls of its own) finds it gone at
// once through its notification thread, and puts the log into the moved file then.
TEST(NotificationMovedStore, AnIdleFollowerPutsTheLogIntoTheMovedFileAtOnce) {
    testsupport::TempStore temp;
    const std::string aside = temp.file("aside.db");
    cdsapi::CdsAccessor subscriber("subscriber", true);
    Recorder recorder;
    recorder.subscribe(subscriber, kKey);
    cdsapi::test::runWriter({"set", kKey, "42", "42"}, temp.path());
    ASSERT_TRUE(waitFor([&] { return recorder.lastMark == 42; })) << recorder.lastMark;
    const std::string wal = temp.path() + "-wal";
    ASSERT_GT(std::filesystem::file_size(wal), 0U);

    ASSERT_EQ(std::rename(temp.path().c_str(), aside.c_str()), 0);
    EXPECT_TRUE(waitFor([&] {
        std::error_code missing;
        return std::filesystem::file_size(wal, missing) == 0 && !missing;
    }));
    EXPECT_EQ(cdsapi::test::runWriter({"get", kKey}, aside), "42\ndone\n");
}

// The same store file back at its path after a change made while it was away, by a writer that
// held it all along (the sqlite3 shell, which never looks at the path): every follower hears of
// the change, in this process and in another one, and nothing is lost on the way.
TEST(NotificationMovedStore, TheSameStoreBackAfterAChangeWhileAwayIsToldToEveryFollower) {
    testsupport::TempStore temp;
    const std::string aside = temp.file("aside.db");
    cdsapi::CdsAccessor subscriber("subscriber", true);
    Recorder recorder;
    recorder.subscribe(subscriber, kKey);
    cdsapi::test::runWriter({"set", kKey, "1", "1"}, temp.path());
    ASSERT_TRUE(waitFor([&] { return recorder.lastMark == 1; })) << recorder.lastMark;
    testsupport::Process follower(CDSAPI_TEST_WRITER, {"hold", kKey});
    ASSERT_TRUE(follower.waitForOut("read 1: 1\n", std::chrono::seconds(20))) << follower.err();
    std::string record;
    for (const unsigned char byte : marked(7).SerializeAsString()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        record += {kDigits[byte >> 4], kDigits[byte & 15]};
    }
    testsupport::Process shell(
        CDSAPI_TEST_WRITER,
        {"sql", "UPDATE settings SET value = X'" + record + "' WHERE key = '" + kKey + "'"});
    ASSERT_TRUE(shell.waitForOut("open\n", std::chrono::seconds(20))) << shell.err();

    ASSERT_EQ(std::rename(temp.path().c_str(), aside.c_str()), 0);
    EXPECT_THROW(subscriber.oob().get(kKey), cdsapi::CdsError); // looked for while away
    shell.signal(SIGUSR1);
    ASSERT_TRUE(shell.waitForOut("ran 1\n", std::chrono::seconds(20))) << shell.out();
    ASSERT_EQ(std::rename(aside.c_str(), temp.path().c_str()), 0);

    EXPECT_TRUE(waitFor([&] { return recorder.lastMark == 7; })) << recorder.lastMark;
    EXPECT_TRUE(follower.waitForOut("told: 7\n", std::chrono::seconds(20))) << follower.out();
    EXPECT_EQ(cdsapi::test::runWriter({"get", kKey}, temp.path()), "7\ndone\n");
}

} // namespace
