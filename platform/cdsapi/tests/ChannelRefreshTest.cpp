// A reader that polls keeps the values it read last only while no writer has committed to the
// store: every kind of writer's commit is read at the next refresh.
#include "cdsapi/CdsAccessor.h"
#include "cdsapi/StoreAdmin.h"

#include "testsupport/RawSql.h"
#include "testsupport/TempStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ChannelRefreshTest : public ::testing::Test {
protected:
    std::int32_t valueOf(std::size_t index) const { return mValues.take(index).as_int32(); }

    testsupport::TempStore mStore;
    cdsapi::StoreAdmin mAdmin;
    cdsapi::DeviceId mDevice = mAdmin.ensureDevice(cdsapi::kNoParent, "Root", 20);
    cdsapi::ChannelId mTemperature =
        mAdmin.ensureChannel(mDevice, "Temperature", qz::CValue(std::int32_t{40}));
    cdsapi::ChannelId mLoad = mAdmin.ensureChannel(mDevice, "Load", qz::CValue(std::int32_t{50}));
    cdsapi::CdsAccessor mReader{"ChannelRefreshTest", true};
    cdsapi::ChannelValues mValues;
};

TEST_F(ChannelRefreshTest, EveryWritersCommitIsReadAndNothingElseIs) {
    struct Case {
        const char* writer;
        std::function<void()> write;
        bool read;
        std::int32_t temperature; // after the refresh
    };
    const std::string path = mStore.path();
    const auto shell = [&](const std::string& sql) {
        const std::string command = "sqlite3 '" + path + "' \"" + sql + "\" >/dev/null";
        // The shell as another writer. No other thread of the test handles SIGCHLD, SIGINT or
        // SIGQUIT, whose handling system() changes for the whole process while it waits.
        // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe)
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    cdsapi::CdsAccessor other{"OtherWriter", true};
    const Case cases[] = {
        {"nobody", [] {}, false, 40},
        {"the sqlite3 shell",
         [&] { shell("UPDATE channels SET value = 41 WHERE name = 'Temperature'"); }, true, 41},
        {"another connection",
         [&] {
             testsupport::rawSql(path, "UPDATE channels SET value = 42 WHERE name = 'Temperature'");
         },
         true, 42},
        {"the reader itself",
         [&] { mReader.inBand().setChannelCValue(mTemperature, qz::CValue(std::int32_t{43})); },
         true, 43},
        {"another accessor of this process",
         [&] { other.inBand().setChannelCValue(mTemperature, qz::CValue(std::int32_t{44})); }, true,
         44},
        // Not the channels read: read all the same, as the counter tells commits, not rows.
        {"a write of another channel",
         [&] { testsupport::rawSql(path, "UPDATE channels SET value = 51 WHERE name = 'Load'"); },
         true, 44},
        // No page written, so nothing for a reader to see.
        {"a statement that changes no row",
         [&] { shell("UPDATE channels SET value = value WHERE 0"); }, false, 44},
        // The log started again: nothing new to see, but read, as the log's index tells it.
        {"a checkpoint of another process that empties the log",
         [&] { shell("PRAGMA wal_checkpoint(TRUNCATE)"); }, true, 44},
        {"the sqlite3 shell after the checkpoint",
         [&] { shell("UPDATE channels SET value = 45 WHERE name = 'Temperature'"); }, true, 45},
        {"nobody again", [] {}, false, 45},
    };
    ASSERT_TRUE(mReader.inBand().refreshChannelCValues({mTemperature, mLoad}, mValues));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        c.write();
        EXPECT_EQ(mReader.inBand().refreshChannelCValues({mTemperature, mLoad}, mValues), c.read);
        EXPECT_EQ(valueOf(0), c.temperature);
    }
    EXPECT_EQ(valueOf(1), 51);
}

// The cheap look, at the log index's header, is the one taken on a store in write-ahead-log
// mode: it moves at every commit of every writer and stays while nothing is committed.
TEST_F(ChannelRefreshTest, TheMarkIsTheLogIndexWhichEveryCommitMoves) {
    const cdsapi::ChangeMark first = mAdmin.changeMark();
    EXPECT_NE(first.logIndex, cdsapi::ChangeMark{}.logIndex);
    EXPECT_EQ(mAdmin.changeMark(), first);
    mAdmin.channel(mTemperature);
    EXPECT_EQ(mAdmin.changeMark(), first);
    testsupport::rawSql(mStore.path(), "UPDATE channels SET value = 41 WHERE name = 'Load'");
    const cdsapi::ChangeMark second = mAdmin.changeMark();
    EXPECT_NE(second.logIndex, first.logIndex);
    EXPECT_EQ(second.ownCommits, first.ownCommits);

    // A header that a writer is half way through (its two copies differ) is never taken: SQLite
    // is asked instead, and mends the index from the log.
    const int fd = ::open((mStore.path() + "-shm").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* region = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(region, MAP_FAILED);
    auto* words = static_cast<volatile std::uint32_t*>(region);
    words[12 + 2] += 1; // the second copy's change counter
    const cdsapi::ChangeMark torn = mAdmin.changeMark();
    munmap(region, 4096);
    EXPECT_EQ(torn.logIndex, cdsapi::ChangeMark{}.logIndex);
    EXPECT_NE(mAdmin.changeMark().logIndex, cdsapi::ChangeMark{}.logIndex);
    EXPECT_EQ(mAdmin.channel(mLoad)->value.as_int32(), 41);
}

TEST_F(ChannelRefreshTest, OtherChannelsAFailureOrAReplacedStoreAreReadAgain) {
    ASSERT_TRUE(mReader.inBand().refreshChannelCValues({mTemperature, mLoad}, mValues));
    // Other channels, or the same in another order.
    EXPECT_TRUE(mReader.inBand().refreshChannelCValues({mLoad, mTemperature}, mValues));
    EXPECT_EQ(valueOf(1), 40);
    EXPECT_FALSE(mReader.inBand().refreshChannelCValues({mLoad, mTemperature}, mValues));

    // A read with a failure keeps nothing: the missing channel is read, and fails, every time.
    const cdsapi::ChannelId missing = mLoad + 100;
    for (int time = 0; time < 2; ++time) {
        EXPECT_TRUE(mReader.inBand().refreshChannelCValues({mTemperature, missing}, mValues));
        EXPECT_EQ(valueOf(0), 40);
        EXPECT_THROW(mValues.take(1), cdsapi::CdsError);
    }

    // A store put at the path in one rename, with the same rows but another temperature: the
    // reader's next look is at the new file, whose counter may well equal the old one's.
    ASSERT_TRUE(mReader.inBand().refreshChannelCValues({mTemperature, mLoad}, mValues));
    const std::string copy = mStore.file("copy.db");
    testsupport::rawSql(mStore.path(), "VACUUM INTO '" + copy + "'");
    testsupport::rawSql(copy, "UPDATE channels SET value = 47 WHERE name = 'Temperature'");
    fs::rename(copy, mStore.path());
    EXPECT_TRUE(mReader.inBand().refreshChannelCValues({mTemperature, mLoad}, mValues));
    EXPECT_EQ(valueOf(0), 47);
}

} // namespace
