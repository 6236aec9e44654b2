// backup and restore through the built cdsctl: its refusals, and cardalarmd and batterytestd
// following a restore under them.
#include "cdsctl/tests/CdsctlStoreTest.h"

#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cdsctl_test {
namespace {

using namespace std::chrono_literals;

const std::string kOverheat = "20/Environment:PowerDistribution.Status.DeviceOverheatByCard";
const std::string kStartTest =
    "20/BackupSystem/BackupSystem.PowerBank:PowerDistribution.Action.StartTest";

class BackupProcessTest : public CdsctlStoreTest {
protected:
    // The channel's value as cdsctl get prints it ("true"), or empty when it cannot be read.
    std::string value(const std::string& ref) {
        const auto result = cdsctl({"get", ref});
        return result.status == 0 ? result.out.substr(0, result.out.find('\n')) : std::string();
    }
    void run(const Args& args) {
        const auto result = cdsctl(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }
};

TEST_F(BackupProcessTest, RefusalsAreOneLineAndChangeNothing) {
    seedExamples();
    const std::string kept = writeFile("kept.db", "precious");
    const std::string text = writeFile("notes.txt", std::string(600, 'x'));
    const std::string before = dump();
    struct Case {
        Args args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"backup", kept}, 1, "exists already; --force replaces it"},
        {{"restore", text}, 1, "is not a backup of a data store (not a database)"},
        {{"restore", mStore.file("missing.db")}, 1, "the store is unchanged"},
        {{"backup"}, 2, "usage"},
        {{"restore", kept, "extra"}, 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const auto result = cdsctl(c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    EXPECT_EQ(dump(), before);

    const auto noStore = testsupport::run(
        CDSCTL_PATH, {"--store", mStore.file("none.db"), "backup", mStore.file("b.db")});
    EXPECT_EQ(noStore.status, 1);
    EXPECT_NE(noStore.err.find("no data store"), std::string::npos) << noStore.err;
}

// --force replaces an existing file whole, by a rename: a link to the old file still reads the
// old bytes, and the path holds a complete backup, however large the file it replaced.
TEST_F(BackupProcessTest, ForceReplacesAnExistingFileWhole) {
    seedExamples();
    const std::string file = writeFile("card.db", std::string(3'000'000, 'x'));
    const std::string old = mStore.file("old.db");
    ASSERT_EQ(::link(file.c_str(), old.c_str()), 0);

    const auto refused = cdsctl({"backup", file});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(std::filesystem::file_size(file), 3'000'000U);

    run({"backup", file, "--force"});
    EXPECT_EQ(std::filesystem::file_size(old), 3'000'000U);
    EXPECT_LT(std::filesystem::file_size(file), 1'000'000U);
    EXPECT_EQ(testsupport::rawSqlCount(file, "SELECT COUNT(*) FROM pragma_integrity_check"
                                             " WHERE integrity_check = 'ok'"),
              1);
    EXPECT_EQ(testsupport::rawSqlCount(file, "SELECT COUNT(*) FROM settings"),
              testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM settings"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    for (const auto& entry : std::filesystem::directory_iterator(mStore.dir())) {
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
            << entry.path();
    }
    // And again over the backup it wrote: the restore of either is the store.
    run({"backup", file, "--force"});
    run({"restore", file});
}

// Both daemons run on the store while it is backed up, edited and restored: cardalarmd writes
// its alarm anew from the restored threshold, and batterytestd starts the restored schedule.
TEST_F(BackupProcessTest, TheDaemonsFollowARestore) {
    seedExamples();
    run({"set", kTemperature, "40"});
    run({"set", kStartTest, "true"}); // batterytestd's start writes false
    testsupport::Process alarms(CARDALARMD_PATH);
    testsupport::Process tests(BATTERYTESTD_PATH);
    ASSERT_TRUE(testsupport::waitFor([&] { return value(kOverheat) == "false"; }, 30s))
        << alarms.out() << alarms.err();

    // Due 30 s on, inside the window of a pass of batterytestd after the restore (every 15 s).
    run({"schedule", "set", "1", "--start", std::to_string(std::time(nullptr) + 30)});
    const std::string backup = mStore.file("backup.db");
    run({"backup", backup});
    run({"schedule", "disable", "1"});
    run({"alarm", "set", "overheat", "35"});
    ASSERT_TRUE(testsupport::waitFor([&] { return value(kOverheat) == "true"; }, 30s))
        << alarms.out() << alarms.err();

    // The backup's alarm says raised, which its own threshold (45 °C, 40 measured) does not bear
    // out: only a daemon that reloads the restored settings writes it anew, as cleared. One that
    // kept its threshold of 35 would keep it raised.
    testsupport::rawSql(backup, "UPDATE channels SET value = 1 WHERE name ="
                                " 'PowerDistribution.Status.DeviceOverheatByCard'");
    const auto restored = cdsctl({"restore", backup});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_NE(restored.out.find("restored"), std::string::npos) << restored.out;
    EXPECT_TRUE(testsupport::waitFor([&] { return value(kOverheat) == "false"; }, 30s))
        << alarms.out() << alarms.err();

    EXPECT_TRUE(testsupport::waitFor([&] { return value(kStartTest) == "false"; }, 60s))
        << tests.out() << tests.err();
    EXPECT_TRUE(tests.waitForOut("Start Battery Test: test-type=QuickTest", 10s)) << tests.out();
    EXPECT_TRUE(alarms.running() && tests.running());
}

} // namespace
} // namespace cdsctl_test
