#include "Connection.h"
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "Schema.h"

#include "TestHelpers.h"
#include "testsupport/Namespace.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

mode_t modeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        ADD_FAILURE() << path << " is missing";
        return 0;
    }
    return info.st_mode & 07777;
}

std::string pragma(const std::string& path, const char* name) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, (std::string("PRAGMA ") + name).c_str(), -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The first column of the first row of `sql`, as bytes; empty when there is none.
std::string firstValue(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        value.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

struct ModeCase {
    bool groupAccess;
    mode_t file;
    mode_t folder;
};

class StoreFilesTest : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        if (GetParam().groupAccess) {
            setenv("CDS_STORE_GROUP_ACCESS", "1", 1); // NOLINT(concurrency-mt-unsafe)
        }
        // A permissive umask must not leak into the store's modes.
        mSavedUmask = umask(0);
    }
    void TearDown() override {
        umask(mSavedUmask);
        unsetenv("CDS_STORE_GROUP_ACCESS"); // NOLINT(concurrency-mt-unsafe)
    }

    testsupport::TempStore mStore;
    mode_t mSavedUmask = 0;
};

TEST_P(StoreFilesTest, CreatedFilesAndFoldersAreNeverForOthers) {
    const std::string folder = mStore.file("cds");
    const std::string path = folder + "/sub/store.db";
    {
        cdsapi::CdsAccessor accessor("StoreFilesTest", true, path);
        accessor.oob().set("KIV_POWER_MISC", cdsapi::test::marked(1));
        for (const std::string& file : {path, path + "-wal", path + "-shm", path + "-notify"}) {
            EXPECT_EQ(modeOf(file), GetParam().file) << file;
        }
        EXPECT_EQ(modeOf(folder), GetParam().folder);
        EXPECT_EQ(modeOf(folder + "/sub"), GetParam().folder);
    }
    EXPECT_EQ(pragma(path, "journal_mode"), "wal");
    EXPECT_EQ(pragma(path, "user_version"), std::to_string(cdsapi::kSchemaVersion));
}

INSTANTIATE_TEST_SUITE_P(Modes, StoreFilesTest,
                         ::testing::Values(ModeCase{false, 0600, 0700}, ModeCase{true, 0660, 0770}),
                         [](const auto& param) {
                             return param.param.groupAccess ? "GroupAllowed" : "OwnerOnly";
                         });

TEST(StoreFiles, AFolderInTheWayIsAClearError) {
    testsupport::TempStore store;
    EXPECT_THROW(cdsapi::CdsAccessor("x", true, store.dir()), cdsapi::CdsError);
}

// The generation tells a store from the copies of other stores' histories: two stores made
// apart never share one, while a copy of a store's file is that store and keeps it.
TEST(StoreFiles, EachStoreHasItsOwnGenerationWhichACopyKeeps) {
    testsupport::TempStore store;
    const std::string other = store.file("other.db");
    const std::string copy = store.file("copy.db");
    cdsapi::StoreAdmin(store.path()).settingsKeys();
    cdsapi::StoreAdmin(other).settingsKeys();
    std::filesystem::copy_file(store.path(), copy);
    const std::string query = "SELECT generation FROM store_meta WHERE id = 1";
    const std::string generation = firstValue(store.path(), query);
    EXPECT_EQ(generation.size(), 16U);
    EXPECT_NE(firstValue(other, query), generation);
    EXPECT_EQ(firstValue(copy, query), generation);
}

// A store of the first layout (floats only as REAL) opens as it is and is marked as upgraded.
TEST(StoreFiles, AVersionOneStoreIsUpgradedInPlace) {
    testsupport::TempStore store;
    const std::string old = store.file("old.db");
    cdsapi::ChannelId channel = cdsapi::kInvalidId;
    {
        cdsapi::StoreAdmin admin;
        channel = admin.ensureChannel(admin.ensureDevice(cdsapi::kNoParent, "Card"), "Temperature",
                                      qz::CValue(21.5f));
    }
    testsupport::rawSql(store.path(), "VACUUM INTO '" + old + "'");
    testsupport::rawSql(old, "PRAGMA user_version = 1");
    cdsapi::StoreAdmin admin(old);
    EXPECT_EQ(pragma(old, "user_version"), std::to_string(cdsapi::kSchemaVersion));
    EXPECT_EQ(admin.channel(channel)->value, qz::CValue(21.5f));
}

} // namespace

namespace {

// Only a missing store is made: a file that is there but is not a store (an empty file, a
// settings file given by mistake, another program's database) is refused by every way in, with
// its path, and left exactly as it was, with no side file beside it.
TEST(StoreFiles, AFileThatIsNotAStoreIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    const auto withText = [](const char* text) {
        return [text](const std::string& path) { std::ofstream(path) << text; };
    };
    const Case cases[] = {
        {"an empty file", withText("")},
        {"a text file", withText("threshold = 45\n")},
        {"another program's database",
         [](const std::string& path) { testsupport::rawSql(path, "CREATE TABLE t (x)"); }},
    };
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> openers{
        {"an accessor",
         [](const std::string& path) { cdsapi::CdsAccessor("reader", true, path).oob().get("K"); }},
        {"an admin object",
         [](const std::string& path) { cdsapi::StoreAdmin(path).settingsKeys(); }},
    };
    for (const Case& c : cases) {
        for (const auto& [opener, open] : openers) {
            SCOPED_TRACE(std::string(c.name) + " opened by " + opener);
            testsupport::TempStore temp;
            const std::string path = temp.file("some.conf");
            c.make(path);
            const std::string before = contents(path);
            try {
                open(path);
                ADD_FAILURE() << "opened";
            } catch (const cdsapi::CdsError& e) {
                EXPECT_NE(std::string(e.what()).find("\"" + path + "\" is not a data store"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_TRUE(contents(path) == before) << "the file was changed";
            for (const char* suffix : {"-wal", "-shm", "-notify", "-journal"}) {
                EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
            }
        }
    }
}

// Processes that find no store and make it at the same moment all end up using the one store:
// none finds it half made (refused as not a store) and none replaces another's.
TEST(StoreFiles, ProcessesThatMakeOneStoreAtOnceAllUseIt) {
    constexpr int kProcesses = 4;
    testsupport::TempStore temp;
    const std::string path = temp.file("new/store.db");
    std::vector<std::unique_ptr<testsupport::Process>> makers;
    for (int i = 1; i <= kProcesses; ++i) {
        const std::string key = "KEY" + std::to_string(i);
        makers.push_back(std::make_unique<testsupport::Process>(
            CDSAPI_TEST_WRITER, std::vector<std::string>{"set", key, "1", "1"},
            std::vector<std::string>{"CDS_STORE=" + path}));
    }
    for (const auto& maker : makers) {
        EXPECT_EQ(maker->wait(std::chrono::seconds(20)), 0) << maker->err();
    }
    EXPECT_EQ(cdsapi::StoreAdmin(path).settingsKeys().size(), static_cast<std::size_t>(kProcesses));
    for (const auto& entry : std::filesystem::directory_iterator(temp.file("new"))) {
        const std::string name = entry.path().filename().string();
        // The store and its change markers ("store.db-notify", "store.db-notify.<topic>").
        EXPECT_TRUE(name == "store.db" || name.rfind("store.db-notify", 0) == 0)
            << name << " was left";
    }
}

// A folder on the store's path may be a symbolic link (a read-only root whose state folder
// links to a data partition): the store is made, used and watched through it, by this process
// and by others, as through the real folder.
TEST(StoreFiles, FoldersOnThePathMayBeSymbolicLinks) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* link;   // the link, below the temporary folder
        const char* target; // what the link holds ("/..." below the temporary folder)
        const char* store;  // the store path, below the temporary folder
    };
    const Case cases[] = {
        {"the store's folder", "var/cds", "/data/orx/cds", "var/cds/store.db"},
        {"a folder above", "var/orx", "/data/orx", "var/orx/cds/store.db"},
        {"a folder above, by a relative link", "var/orx", "../data/orx", "var/orx/cds/store.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempStore temp;
        const fs::path root(temp.dir());
        fs::create_directories(root / "data/orx/cds");
        fs::create_directories((root / c.link).parent_path());
        fs::create_symlink(c.target[0] == '/' ? root.string() + c.target : c.target, root / c.link);
        const std::string path = (root / c.store).string();
        const std::string real = (root / "data/orx/cds/store.db").string();

        cdsapi::CdsAccessor accessor("linked", true, path);
        std::atomic<int> lastMark{0};
        accessor.oob().subscribe("KEY", [&](const std::string&) {
            lastMark = cdsapi::test::markOf(accessor.oob().get("KEY"));
        });
        accessor.oob().set("OWN", cdsapi::test::marked(1));
        EXPECT_EQ(cdsapi::StoreAdmin(real).settingsKeys(), std::vector<std::string>{"OWN"});
        testsupport::Process writer(CDSAPI_TEST_WRITER, {"set", "KEY", "1", "3"},
                                    {"CDS_STORE=" + path});
        ASSERT_EQ(writer.wait(std::chrono::seconds(20)), 0) << writer.err();
        EXPECT_TRUE(testsupport::waitFor([&] { return lastMark == 3; })) << lastMark;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
    }
}

// The folder that a link on the store's path leads to, or a folder above it, replaced by one
// from elsewhere (a data partition's state restored): the connection, which watches the path by
// then, and the notification thread follow the store found there now, and hear another
// process's commits into it. Neither is on the path as named, only where the link leads. In a
// temporary folder of the test's own (a file system mounted on /mnt), where nobody else makes
// files: an event in a folder above (/tmp on a busy machine) tells the watchers to look,
// whatever it was.
TEST(StoreFiles, AFolderReplacedWhereALinkOnThePathLeadsIsFollowed) {
    namespace fs = std::filesystem;
    if (!testsupport::inOwnNamespace()) {
        return;
    }
    ASSERT_EQ(mount("tmpfs", "/mnt", "tmpfs", 0, nullptr), 0)
        << std::generic_category().message(errno);
    setenv("TMPDIR", "/mnt", 1); // NOLINT(concurrency-mt-unsafe): before the test's threads
    const char* const replaced[] = {"data/orx/cds", "data/orx"};
    cdsapi::Connection::watchPathsAfter(std::chrono::milliseconds(0));
    for (const char* folder : replaced) {
        SCOPED_TRACE(std::string("replaced: ") + folder);
        testsupport::TempStore temp;
        const fs::path root(temp.dir());
        fs::create_directories(root / "data/orx/cds");
        fs::create_directories(root / "var");
        fs::create_symlink(root / "data/orx/cds", root / "var/cds");
        const std::string path = (root / "var/cds/store.db").string();
        // The replacement, at the same place below "beside" as the store below "data".
        const fs::path beside = root / "beside" / fs::path(folder).lexically_relative("data");
        cdsapi::CdsAccessor("maker", true, (root / "beside/orx/cds/store.db").string())
            .oob()
            .set("KEY", cdsapi::test::marked(2));

        cdsapi::CdsAccessor accessor("linked", true, path);
        std::atomic<int> lastMark{0};
        accessor.oob().subscribe("KEY", [&](const std::string&) {
            lastMark = cdsapi::test::markOf(accessor.oob().get("KEY"));
        });
        cdsapi::test::runWriter({"set", "KEY", "1", "1"}, path);
        ASSERT_TRUE(testsupport::waitFor([&] { return lastMark == 1; })) << lastMark;
        ASSERT_EQ(cdsapi::test::markOf(accessor.oob().get("KEY")), 1); // watching by now

        fs::rename(root / folder, root / (std::string(folder) + ".old"));
        fs::rename(beside, root / folder);
        EXPECT_EQ(cdsapi::test::markOf(accessor.oob().get("KEY")), 2);
        EXPECT_TRUE(testsupport::waitFor([&] { return lastMark == 2; })) << lastMark;
        cdsapi::test::runWriter({"set", "KEY", "3", "3"}, path);
        EXPECT_TRUE(testsupport::waitFor([&] { return lastMark == 3; })) << lastMark;
    }
    cdsapi::Connection::watchPathsAfter(std::chrono::seconds(1));
}

// Files that another user could plant at the store's paths: each is refused with the path and
// the reason, at once, and nothing is written through them.
TEST(StoreFiles, PlantedFilesAreRefusedNeverFollowedOrBlockedOn) {
    struct Case {
        const char* name;
        const char* planted; // suffix of the store path
        bool link;           // a symbolic link to an empty file elsewhere; else a FIFO
        const char* reason;
    };
    const Case cases[] = {
        {"store is a link", "", true, "is a symbolic link"},
        {"store is a FIFO", "", false, "is not a regular file"},
        {"write-ahead log is a link", "-wal", true, "is a symbolic link"},
        {"commit marker is a FIFO", "-notify", false, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempStore store;
        const std::string target = store.file("elsewhere");
        const std::string planted = store.path() + c.planted;
        if (c.planted[0] != '\0') {
            cdsapi::StoreAdmin(store.path()).settingsKeys(); // a real store beside the plant
            std::remove(planted.c_str());
        }
        if (c.link) {
            std::fclose(std::fopen(target.c_str(), "w"));
            ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
        } else {
            ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        }
        try {
            cdsapi::CdsAccessor accessor("planted", true, store.path());
            accessor.oob().get("KEY");
            ADD_FAILURE() << "opened";
        } catch (const cdsapi::CdsError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("\"" + planted + "\" " + c.reason), std::string::npos) << text;
        }
        if (c.link) {
            struct stat info {};
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_size, 0); // nothing written through the link
        }
    }
}

} // namespace
