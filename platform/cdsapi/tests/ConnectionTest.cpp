// The statement cache, and which commits wait for the disk: channel values and alarm flags do
// not, everything else does, however the two kinds interleave on the one connection.
#include "Connection.h"
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "StoreFiles.h"
#include "StoreReader.h"
#include "TestHelpers.h"
#include "cdsapi/testing/FaultInjector.h"
#include "testsupport/FdCapture.h"
#include "testsupport/Namespace.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::int64_t kNormal = 1;
constexpr std::int64_t kFull = 2;

std::int64_t synchronousMode(cdsapi::Connection& connection) {
    auto lock = connection.lock();
    cdsapi::Statement query = connection.statement("PRAGMA synchronous", "test");
    query.step();
    return query.columnInt(0);
}

TEST(Connection, OnlyChannelValuesAndAlarmFlagsSkipTheDisk) {
    testsupport::TempStore store;
    cdsapi::StoreAdmin admin(store.path());
    const cdsapi::DeviceId device = admin.ensureDevice(cdsapi::kNoParent, "Device", 1);
    const auto connection = cdsapi::Connection::open(store.path());
    EXPECT_EQ(synchronousMode(*connection), kFull);
    {
        auto lock = connection->lock();
        const cdsapi::VolatileWrites volatileWrites(*connection, "test");
        cdsapi::Statement query = connection->statement("PRAGMA synchronous", "test");
        query.step();
        EXPECT_EQ(query.columnInt(0), kNormal);
    }
    EXPECT_EQ(synchronousMode(*connection), kFull);

    cdsapi::CdsAccessor accessor("test", true, store.path());
    const cdsapi::ChannelId channel = accessor.inBand().emplaceChannel(device, "Status", true);
    accessor.inBand().setChannelCValue(channel, qz::CValue(true));
    accessor.inBand().setChannelAlarmEnabled(channel, true);
    EXPECT_EQ(synchronousMode(*connection), kFull);
    accessor.oob().set("KEY", cdsapi::test::marked(1));
    EXPECT_EQ(accessor.inBand().getChannelCValue(channel), qz::CValue(true));
}

// The default VFS with a count of the syncs of each store's write-ahead log, and a look at the
// store from another connection at each of them: what any process could read then. Installed as
// the default while it lives, for the connections opened meanwhile.
class WalSyncWatch {
public:
    WalSyncWatch() {
        gWatch = this;
        mBase = sqlite3_vfs_find(nullptr);
        mVfs = *mBase;
        mVfs.zName = "wal-sync-watch";
        mVfs.szOsFile = static_cast<int>(sizeof(File)) + mBase->szOsFile;
        mVfs.xOpen = &WalSyncWatch::open;
        mMethods = {};
        sqlite3_vfs_register(&mVfs, 1);
    }
    ~WalSyncWatch() {
        sqlite3_vfs_register(mBase, 1);
        sqlite3_vfs_unregister(&mVfs);
        gWatch = nullptr;
    }
    WalSyncWatch(const WalSyncWatch&) = delete;
    WalSyncWatch& operator=(const WalSyncWatch&) = delete;

    int syncs = 0;
    // Called at each sync of a write-ahead log, before it is made.
    std::function<void()> atSync;

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool wal;
    };

    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* outFlags) {
        WalSyncWatch& self = *gWatch;
        auto* wrapped = reinterpret_cast<File*>(file);
        wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
        wrapped->wal = (flags & SQLITE_OPEN_WAL) != 0;
        wrapped->base.pMethods = nullptr;
        const int code = self.mBase->xOpen(self.mBase, name, wrapped->real, flags, outFlags);
        if (wrapped->real->pMethods == nullptr) {
            return code;
        }
        (void)vfs;
        if (self.mMethods.iVersion == 0) {
            self.mMethods = *wrapped->real->pMethods;
            self.mMethods.xClose = [](sqlite3_file* f) {
                sqlite3_file* inner = real(f);
                return inner->pMethods->xClose(inner);
            };
            self.mMethods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
                return real(f)->pMethods->xRead(real(f), b, n, o);
            };
            self.mMethods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
                return real(f)->pMethods->xWrite(real(f), b, n, o);
            };
            self.mMethods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
                return real(f)->pMethods->xTruncate(real(f), n);
            };
            self.mMethods.xSync = [](sqlite3_file* f, int syncFlags) {
                if (reinterpret_cast<File*>(f)->wal && gWatch != nullptr) {
                    ++gWatch->syncs;
                    if (gWatch->atSync) {
                        gWatch->atSync();
                    }
                }
                return real(f)->pMethods->xSync(real(f), syncFlags);
            };
            self.mMethods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
                return real(f)->pMethods->xFileSize(real(f), n);
            };
            self.mMethods.xLock = [](sqlite3_file* f, int l) {
                return real(f)->pMethods->xLock(real(f), l);
            };
            self.mMethods.xUnlock = [](sqlite3_file* f, int l) {
                return real(f)->pMethods->xUnlock(real(f), l);
            };
            self.mMethods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
                return real(f)->pMethods->xCheckReservedLock(real(f), r);
            };
            self.mMethods.xFileControl = [](sqlite3_file* f, int op, void* a) {
                return real(f)->pMethods->xFileControl(real(f), op, a);
            };
            self.mMethods.xSectorSize = [](sqlite3_file* f) {
                return real(f)->pMethods->xSectorSize(real(f));
            };
            self.mMethods.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            self.mMethods.xShmMap = [](sqlite3_file* f, int r, int s, int e, void volatile** p) {
                return real(f)->pMethods->xShmMap(real(f), r, s, e, p);
            };
            self.mMethods.xShmLock = [](sqlite3_file* f, int o, int n, int l) {
                return real(f)->pMethods->xShmLock(real(f), o, n, l);
            };
            self.mMethods.xShmBarrier = [](sqlite3_file* f) {
                real(f)->pMethods->xShmBarrier(real(f));
            };
            self.mMethods.xShmUnmap = [](sqlite3_file* f, int d) {
                return real(f)->pMethods->xShmUnmap(real(f), d);
            };
            self.mMethods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
                return real(f)->pMethods->xFetch(real(f), o, n, p);
            };
            self.mMethods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
                return real(f)->pMethods->xUnfetch(real(f), o, p);
            };
        }
        wrapped->base.pMethods = &self.mMethods;
        return code;
    }

    static WalSyncWatch* gWatch;
    sqlite3_vfs* mBase = nullptr;
    sqlite3_vfs mVfs{};
    sqlite3_io_methods mMethods{};
};
WalSyncWatch* WalSyncWatch::gWatch = nullptr;

// A channel write that logs an alarm event waits for the disk, and no process can read the event
// before it is there; a write that logs none (a measure, a value written again) does not wait.
TEST(Connection, AChannelWriteThatLogsAnAlarmEventIsOnDiskBeforeAnyoneReadsIt) {
    WalSyncWatch watch;
    testsupport::TempStore store;
    cdsapi::StoreAdmin admin(store.path());
    const cdsapi::DeviceId device = admin.ensureDevice(cdsapi::kNoParent, "Device", 1);
    cdsapi::CdsAccessor accessor("test", true, store.path());
    cdsapi::InBandAccessor& inBand = accessor.inBand();
    const cdsapi::ChannelId status = inBand.emplaceChannel(device, "Status", false);
    const cdsapi::ChannelId measure = inBand.emplaceChannel(device, "Measure", false);
    const cdsapi::ChannelId watched = inBand.emplaceChannel(device, "Watched", false);
    inBand.setChannelCValue(status, qz::CValue(false));
    const auto newestSeen = [&] {
        return testsupport::rawSqlCount(store.path(),
                                        "SELECT coalesce(max(seq), 0) FROM alarm_events");
    };
    std::int64_t seenAtSync = -1;
    watch.atSync = [&] {
        try {
            seenAtSync = newestSeen();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "no look at the store at the sync: " << e.what();
        }
    };

    const struct Case {
        const char* what;
        std::function<void()> write;
        bool event;
    } cases[] = {
        {"a measure", [&] { inBand.setChannelCValue(measure, qz::CValue(21.5F)); }, false},
        {"handling switched on", [&] { inBand.setChannelAlarmEnabled(status, true); }, true},
        {"raised", [&] { inBand.setChannelCValue(status, qz::CValue(true)); }, true},
        {"raised again", [&] { inBand.setChannelCValue(status, qz::CValue(true)); }, false},
        {"cleared", [&] { inBand.setChannelCValue(status, qz::CValue(false)); }, true},
        {"handling on, a number", [&] { inBand.setChannelAlarmEnabled(watched, true); }, true},
        {"its value changed", [&] { inBand.setChannelCValue(watched, qz::CValue(30.0F)); }, true},
        {"the measure again", [&] { inBand.setChannelCValue(measure, qz::CValue(22.5F)); }, false},
        {"handling off", [&] { inBand.setChannelAlarmEnabled(status, false); }, true},
        {"off, a change", [&] { inBand.setChannelCValue(status, qz::CValue(true)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t before = admin.newestAlarmEventSeq();
        watch.syncs = 0;
        seenAtSync = -1;
        c.write();
        EXPECT_EQ(admin.newestAlarmEventSeq(), before + (c.event ? 1 : 0));
        EXPECT_EQ(watch.syncs > 0, c.event) << watch.syncs << " syncs of the write-ahead log";
        if (c.event) {
            EXPECT_EQ(seenAtSync, before) << "the event was readable before it was on disk";
        }
    }
    watch.atSync = nullptr; // the checkpoint when the store is closed syncs the log too
    // A missing channel writes nothing and commits nothing.
    watch.syncs = 0;
    EXPECT_THROW(inBand.setChannelCValue(9999, qz::CValue(true)), cdsapi::CdsError);
    EXPECT_THROW(inBand.setChannelAlarmEnabled(9999, true), cdsapi::CdsError);
    EXPECT_EQ(watch.syncs, 0);
    EXPECT_EQ(synchronousMode(*cdsapi::Connection::open(store.path())), kFull);
}

// The statement cache goes by the text: statements built at run time in the same buffer, or the
// same text from two buffers, each get the statement for their text.
TEST(Connection, StatementsAreKeptByTheirText) {
    testsupport::TempStore store;
    cdsapi::StoreAdmin admin(store.path());
    admin.settingsKeys(); // makes the store
    const auto connection = cdsapi::Connection::open(store.path());
    auto lock = connection->lock();
    std::string sql;
    for (const int number : {1, 2, 3, 2}) {
        sql = "SELECT " + std::to_string(number);
        sql.reserve(64); // the same buffer for every text
        cdsapi::Statement query = connection->statement(sql, "test");
        ASSERT_TRUE(query.step());
        EXPECT_EQ(query.columnInt(0), number);
    }
}

// Every operation works on the store that is at the path when it starts, whichever part of the
// path was replaced since the last one: the store file, its folder or a folder above, made anew
// or moved in from outside the path. Its commits mark the new store's commit marker, which the
// other processes watch. For a connection that looks the files up at every call (a young one),
// one that watches the path, and one that would watch but cannot.
void expectFollowsEveryReplacement(std::chrono::milliseconds watchAfter) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Puts the store `replacement` at the store path `store` by its own means; the folder of
        // `sibling` mirrors the store's ("above"), with the replacement at the same place.
        std::function<void(const fs::path& store, const fs::path& replacement,
                           const fs::path& sibling)>
            replace;
    };
    // A folder on the path renamed away, made anew, and the replacement moved into it.
    const auto replaceFolder = [](int levelsUp) {
        return [levelsUp](const fs::path& store, const fs::path& replacement, const fs::path&) {
            cdsapi::test::replaceFolderOf(store, replacement, levelsUp);
        };
    };
    const std::vector<Case> cases{
        {"store renamed over", [](const fs::path& store, const fs::path& replacement,
                                  const fs::path&) { fs::rename(replacement, store); }},
        {"store deleted and made anew",
         [](const fs::path& store, const fs::path& replacement, const fs::path&) {
             fs::remove(store);
             fs::copy_file(replacement, store);
         }},
        {"its folder replaced", replaceFolder(1)},
        {"a folder above replaced", replaceFolder(2)},
        {"a folder above moved in from beside it",
         [](const fs::path& store, const fs::path&, const fs::path& sibling) {
             const fs::path above = store.parent_path().parent_path();
             fs::rename(above, above.string() + ".old");
             fs::rename(sibling, above);
         }},
    };
    cdsapi::Connection::watchPathsAfter(watchAfter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempStore temp;
        const fs::path store = fs::path(temp.dir()) / "above" / "cds" / "store.db";
        const fs::path sibling = fs::path(temp.dir()) / "beside";
        const fs::path replacement = sibling / "cds" / "store.db";
        fs::create_directories(replacement.parent_path());
        cdsapi::StoreAdmin admin(store.string());
        const cdsapi::DeviceId device = admin.ensureDevice(cdsapi::kNoParent, "Device", 1);
        cdsapi::CdsAccessor accessor("test", true, store.string());
        const cdsapi::ChannelId channel = accessor.inBand().emplaceChannel(device, "Value", true);
        accessor.inBand().setChannelCValue(channel, qz::CValue(std::int32_t{1}));
        testsupport::rawSql(store.string(), "VACUUM INTO '" + replacement.string() + "'");
        testsupport::rawSql(replacement.string(), "UPDATE channels SET value = 2");
        // As a store made by the library (a copy made by VACUUM INTO has a rollback journal).
        testsupport::rawSql(replacement.string(), "PRAGMA journal_mode = WAL");
        ASSERT_EQ(accessor.inBand().getChannelCValue(channel), qz::CValue(std::int32_t{1}));

        c.replace(store, replacement, sibling);
        EXPECT_EQ(accessor.inBand().getChannelCValue(channel), qz::CValue(std::int32_t{2}));
        accessor.inBand().setChannelCValue(channel, qz::CValue(std::int32_t{3}));
        std::error_code none;
        EXPECT_EQ(fs::file_size(cdsapi::markerPath(store.string()), none), sizeof(std::uint64_t));
        fs::remove(store);
        EXPECT_THROW(accessor.inBand().getChannelCValue(channel), cdsapi::CdsError);
    }
    cdsapi::Connection::watchPathsAfter(std::chrono::seconds(1));
}

TEST(Connection, FollowsTheStoreWhicheverPartOfItsPathWasReplaced) {
    for (const auto watchAfter :
         {std::chrono::milliseconds(3600000), std::chrono::milliseconds(0)}) {
        SCOPED_TRACE(watchAfter.count() == 0 ? "watched" : "young");
        expectFollowsEveryReplacement(watchAfter);
    }
}

// Where no inotify watch can be set (the user's watches are all taken), the connection looks the
// files up at every call, as a young one does.
TEST(Connection, FollowsTheStoreWithoutWatchesWhenNoneCanBeSet) {
    if (!testsupport::inOwnNamespace()) {
        return;
    }
    testsupport::setNamespaceLimit("user/max_inotify_watches", 0);
    expectFollowsEveryReplacement(std::chrono::milliseconds(0));
}

// The store replaced just as a handle opens it (after its path was looked up): the connection
// and the notification thread's reader each know the file they hold, so that neither later takes
// the store for replaced and removes the side files that the other processes share with it.
TEST(Connection, AStoreReplacedWhileItIsOpenedIsKnownForTheFileHeld) {
    testsupport::TempStore temp;
    const std::string& store = temp.path();
    const std::string replacement = temp.file("replacement.db");
    cdsapi::StoreAdmin(store).ensureDevice(cdsapi::kNoParent, "Device", 1);
    testsupport::rawSql(store, "VACUUM INTO '" + replacement + "'");
    testsupport::rawSql(replacement, "PRAGMA journal_mode = WAL");
    const auto replaceOnOpen = [&](const std::string& with) {
        cdsapi::testing::runAt("openFile", store, [&, with] {
            std::filesystem::rename(with, store);
            cdsapi::testing::clearFaults();
        });
    };

    replaceOnOpen(replacement);
    cdsapi::StoreReader reader(store);
    EXPECT_EQ(reader.identity(), cdsapi::fileIdentity(store));

    testsupport::rawSql(store, "VACUUM INTO '" + replacement + "'");
    testsupport::rawSql(replacement, "PRAGMA journal_mode = WAL");
    testsupport::FdCapture err(2);
    replaceOnOpen(replacement);
    cdsapi::CdsAccessor accessor("test", true, store);
    accessor.oob().set("KEY", cdsapi::test::marked(1));
    const auto wal = cdsapi::fileIdentity(store + "-wal");
    accessor.oob().set("KEY", cdsapi::test::marked(2));
    EXPECT_EQ(cdsapi::fileIdentity(store + "-wal"), wal);
    EXPECT_EQ(err.text().find("replaced"), std::string::npos) << err.text();
}

// A store held by a daemon's connection, with the record "KEY" at 41, and the name it is moved
// away to.
class MovedStore : public ::testing::Test {
protected:
    const std::string key = "KEY";
    testsupport::TempStore temp;
    const std::string& store = temp.path();
    const std::string aside = temp.file("aside.db");
    cdsapi::CdsAccessor daemon{"daemon", true, store};

    void SetUp() override { daemon.oob().set(key, cdsapi::test::marked(41)); }
};

// A store renamed away while processes hold it (an operator's `mv`) and moved back: no write
// that was acknowledged is lost, neither in the moved file nor after its return, and the
// processes that held it go on sharing one log. The connection that finds the store gone puts
// the log into the file it holds and waits for the store, removing none of its side files.
TEST_F(MovedStore, AStoreMovedAwayAndBackKeepsEveryAcknowledgedWrite) {
    using cdsapi::test::markOf;
    using cdsapi::test::runWriter;
    // A daemon that does nothing while the store is away (cardsnmpd between two requests).
    testsupport::Process holder(CDSAPI_TEST_WRITER, {"hold", key}, {"CDS_STORE=" + store});
    ASSERT_TRUE(holder.waitForOut("read 1: 41\n", std::chrono::seconds(20))) << holder.err();
    // Acknowledged by a process that has ended: in the log, which the holders keep open.
    runWriter({"set", key, "42", "42"}, store);
    const auto wal = cdsapi::fileIdentity(store + "-wal");
    const auto shm = cdsapi::fileIdentity(store + "-shm");
    ASSERT_TRUE(wal && shm);

    std::filesystem::rename(store, aside);
    EXPECT_THROW(daemon.oob().get(key), cdsapi::CdsError);
    EXPECT_EQ(cdsapi::fileIdentity(store + "-wal"), wal);
    EXPECT_EQ(cdsapi::fileIdentity(store + "-shm"), shm);
    EXPECT_EQ(runWriter({"get", key}, aside), "42\ndone\n"); // the moved file alone

    std::filesystem::rename(aside, store);
    EXPECT_EQ(markOf(daemon.oob().get(key)), 42);
    runWriter({"set", key, "66", "66"}, store);
    holder.signal(SIGUSR1);
    EXPECT_TRUE(holder.waitForOut("read 2: 66\n", std::chrono::seconds(20))) << holder.out();
    EXPECT_EQ(markOf(daemon.oob().get(key)), 66);
    EXPECT_EQ(runWriter({"get", key}, store), "66\ndone\n");
}

// Once a connection has found it gone, the moved file is a store of its own: the log left at
// the old path is empty, so nothing of it is laid over the file when it comes back, here with a
// change made under its new name. And a store renamed away and replaced at once, before the
// connection looked, keeps in its file what was committed into it.
TEST_F(MovedStore, AStoreThatLeftItsPathHoldsItsWritesInItsFile) {
    using cdsapi::test::markOf;
    using cdsapi::test::runWriter;
    runWriter({"set", key, "42", "42"}, store);

    std::filesystem::rename(store, aside);
    EXPECT_THROW(daemon.oob().get(key), cdsapi::CdsError);
    runWriter({"set", key, "5", "5"}, aside);
    std::filesystem::rename(aside, store);
    EXPECT_EQ(markOf(daemon.oob().get(key)), 5);

    runWriter({"set", key, "6", "6"}, store);
    testsupport::rawSql(store, "VACUUM INTO '" + temp.file("replacement.db") + "'");
    testsupport::rawSql(temp.file("replacement.db"), "PRAGMA journal_mode = WAL");
    runWriter({"set", key, "7", "7"}, temp.file("replacement.db"));
    std::filesystem::rename(store, aside);
    std::filesystem::rename(temp.file("replacement.db"), store);
    EXPECT_EQ(markOf(daemon.oob().get(key)), 7);
    EXPECT_EQ(runWriter({"get", key}, aside), "6\ndone\n");
}

// Another store at the path after the store had gone from it (moved away for good, or deleted)
// is a replacement: the old store's log and index, which the connection left at the side paths
// for the old store's return, are removed before the new store is opened. Else SQLite would lay
// over the new store what a writer that still holds the old one committed meanwhile.
TEST(Connection, AnotherStoreAfterTheStoreWasGoneIsOpenedWithoutTheOldSideFiles) {
    testsupport::TempStore temp;
    const std::string& store = temp.path();
    const std::string replacement = temp.file("replacement.db");
    cdsapi::StoreAdmin admin(store);
    const cdsapi::DeviceId device = admin.ensureDevice(cdsapi::kNoParent, "Device", 1);
    cdsapi::CdsAccessor accessor("test", true, store);
    const cdsapi::ChannelId channel = accessor.inBand().emplaceChannel(device, "Value", true);
    accessor.inBand().setChannelCValue(channel, qz::CValue(std::int32_t{1}));
    testsupport::rawSql(store, "VACUUM INTO '" + replacement + "'");
    testsupport::rawSql(replacement, "UPDATE channels SET value = 2");
    testsupport::rawSql(replacement, "PRAGMA journal_mode = WAL");
    // The sqlite3 shell, say, which never looks at the path.
    testsupport::Process shell(CDSAPI_TEST_WRITER, {"sql", "UPDATE channels SET value = 9"},
                               {"CDS_STORE=" + store});
    ASSERT_TRUE(shell.waitForOut("open\n", std::chrono::seconds(20))) << shell.err();

    std::filesystem::rename(store, temp.file("old.db"));
    EXPECT_THROW(accessor.inBand().getChannelCValue(channel), cdsapi::CdsError);
    shell.signal(SIGUSR1);
    ASSERT_TRUE(shell.waitForOut("ran 1\n", std::chrono::seconds(20))) << shell.out();
    testsupport::FdCapture err(2);
    std::filesystem::rename(replacement, store);
    EXPECT_EQ(accessor.inBand().getChannelCValue(channel), qz::CValue(std::int32_t{2}));
    accessor.inBand().setChannelCValue(channel, qz::CValue(std::int32_t{3}));
    EXPECT_EQ(testsupport::rawSqlCount(store, "SELECT value FROM channels"), 3);
    EXPECT_NE(err.text().find("was replaced; reopened"), std::string::npos) << err.text();
}

} // namespace
