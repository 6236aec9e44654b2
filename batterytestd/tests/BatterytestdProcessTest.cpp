// The built daemon as a user sees it: its output, its exit status and the store.
#include "batterytestd/tests/SeededStore.h"

#include "testsupport/DatagramSocket.h"
#include "testsupport/ExitHold.h"
#include "testsupport/Occurrences.h"
#include "testsupport/Process.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace batterytestd_test {
namespace {

using namespace std::chrono_literals;

const char* const kDaemon = BATTERYTESTD_PATH;

std::string signalNotice(int signal) {
    const char* text = strsignal(signal); // NOLINT(concurrency-mt-unsafe): one test thread
    return std::string("Signal handling thread got signal ") + text + "\n";
}

TEST(BatterytestdProcess, SigtermStopsInOrder) {
    SeededStore store;
    testsupport::Process daemon(kDaemon);
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s)) << daemon.err();
    const auto sent = std::chrono::steady_clock::now();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 0) << daemon.err();
    std::cout << "stopped "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count()
              << " s after SIGTERM\n";
    EXPECT_NE(daemon.err().find(signalNotice(SIGTERM)), std::string::npos) << daemon.err();
    EXPECT_NE(daemon.out().find("ScheduleServiceManager terminate in.\n"
                                "ScheduleServiceManager stopped.\n"),
              std::string::npos)
        << daemon.out();
}

TEST(BatterytestdProcess, SecondSignalEndsTheProcessAtOnce) {
    SeededStore store;
    testsupport::Process daemon(kDaemon);
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s)) << daemon.err();
    // Both signals wait while the process is stopped, so the second one is taken right after
    // the first, before the stop can complete.
    daemon.signal(SIGSTOP);
    daemon.signal(SIGINT);
    daemon.signal(SIGTERM);
    daemon.signal(SIGCONT);
    EXPECT_EQ(daemon.wait(20s), 1) << daemon.err();
    EXPECT_EQ(
        daemon.err().find(signalNotice(SIGINT) + signalNotice(SIGTERM) +
                          "It is a second attempt to interrupt, we have to kill ourself :( \n"),
        0U)
        << daemon.err();
}

// The orderly stop waits for the pass, which another process's write lock holds up for seconds
// (each store call waits 5 s for it); a second signal meanwhile ends the process at once.
TEST(BatterytestdProcess, SecondSignalEndsTheProcessWhileAPassIsHeldUp) {
    SeededStore store;
    // Due at the first pass, 15 s after the start.
    store.writeSchedules(
        {Schedule{true, 1, 0, 0, static_cast<std::int32_t>(std::time(nullptr)) + 15, 0}});
    testsupport::Process daemon(kDaemon);
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s)) << daemon.err();
    testsupport::Process locker("/usr/bin/sqlite3",
                                {"-bail", store.path(), ".timeout 20000", "BEGIN EXCLUSIVE;",
                                 ".shell echo locked", ".shell sleep 60", "COMMIT;"});
    ASSERT_TRUE(locker.waitForOut("locked", 20s)) << locker.err();
    // The pass is waiting for the lock to start the test.
    ASSERT_TRUE(daemon.waitForOut("start test...\n", 40s)) << daemon.out();

    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager terminate in.\n", 20s)) << daemon.out();
    const auto sent = std::chrono::steady_clock::now();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 1) << daemon.err();
    std::cout << "ended "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count()
              << " s after the second signal\n";
    EXPECT_NE(
        daemon.err().find(signalNotice(SIGTERM) + signalNotice(SIGTERM) +
                          "It is a second attempt to interrupt, we have to kill ourself :( \n"),
        std::string::npos)
        << daemon.err();
    // Ended before the held call gave up: the pass never got further.
    EXPECT_EQ(daemon.out().find("getDeviceId/getChannelId failed"), std::string::npos)
        << daemon.out();
    EXPECT_EQ(daemon.out().find("not written back"), std::string::npos) << daemon.out();
    EXPECT_EQ(daemon.out().find("ScheduleServiceManager stopped."), std::string::npos);
    EXPECT_TRUE(locker.running());
}

// A second signal after the orderly stop is over, while the process is still ending, ends it with
// status 1 all the same.
TEST(BatterytestdProcess, SecondSignalWhileTheProcessEndsGivesStatusOne) {
    if (testsupport::underEmulation()) {
        GTEST_SKIP() << "the exit hold preloads a library into the daemon; not relied on under "
                        "the emulator";
    }
    SeededStore store;
    testsupport::ExitHold hold;
    testsupport::Process daemon(kDaemon, {}, hold.env());
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s)) << daemon.err();
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForOut("exit held\n", 20s)) << daemon.out() << daemon.err();
    daemon.signal(SIGINT);
    auto status = daemon.wait(5s);
    if (!status) {
        hold.release(); // the second signal was left unanswered: let the exit show its status
        status = daemon.wait(10s);
    }
    EXPECT_EQ(status, 1) << daemon.err();
    EXPECT_NE(
        daemon.err().find(signalNotice(SIGTERM) + signalNotice(SIGINT) +
                          "It is a second attempt to interrupt, we have to kill ourself :( \n"),
        std::string::npos)
        << daemon.err();
}

// Under a service manager: ready once the manager runs, watchdog pings from the pass, the next
// test in the status line when it changes (not at every pass), the stop announced; nothing of it
// without $NOTIFY_SOCKET (every other test).
TEST(BatterytestdProcess, TellsTheServiceManagerReadinessPingsNextTestAndStop) {
    SeededStore store;
    testsupport::DatagramSocket manager(store.path() + ".notify");
    testsupport::Process daemon(kDaemon, {},
                                {"NOTIFY_SOCKET=" + manager.path(), "WATCHDOG_USEC=2000000"});
    std::vector<std::string> seen;
    ASSERT_TRUE(
        manager.waitFor("READY=1\nSTATUS=battery-test schedules checked every 15 s", 20s, seen))
        << daemon.err();
    ASSERT_TRUE(manager.waitFor("WATCHDOG=1", 40s, seen)) << daemon.out(); // the first pass
    ASSERT_TRUE(manager.waitFor("WATCHDOG=1", 40s, seen)) << daemon.out(); // nothing changed
    // In 30 days, on the minute (the process tests' zone is UTC).
    const std::int32_t start =
        (static_cast<std::int32_t>(std::time(nullptr)) / 60 + 30 * 1440) * 60;
    store.writeSchedules(
        {Schedule{true, 1, 0, 0, start, 0}, Schedule{false, 1, 0, 0, start - 60, 0}});
    const std::time_t shown = start;
    std::tm parts{};
    gmtime_r(&shown, &parts);
    char expected[64];
    std::strftime(expected, sizeof expected, "STATUS=next test %Y-%m-%d %H:%M", &parts);
    ASSERT_TRUE(manager.waitFor(expected, 40s, seen)) << daemon.out();
    daemon.signal(SIGTERM);
    EXPECT_TRUE(manager.waitFor("STOPPING=1", 20s, seen));
    EXPECT_EQ(daemon.wait(20s), 0) << daemon.err();
    // The stop may come before or after the ping that ends the pass which told the next test.
    if (seen.size() == 7 && seen[5] == "WATCHDOG=1") {
        seen.erase(seen.begin() + 5);
    }
    const std::vector<std::string> told = {
        "READY=1\nSTATUS=battery-test schedules checked every 15 s",
        "STATUS=no test scheduled",
        "WATCHDOG=1",
        "WATCHDOG=1",
        expected,
        "STOPPING=1"};
    EXPECT_EQ(seen, told);
}

// A service manager that stopped reading its socket does not hold up the stop; the
// dropped notifications are told once.
TEST(BatterytestdProcess, AFullNotificationSocketDoesNotHoldUpTheStop) {
    SeededStore store;
    testsupport::DatagramSocket manager(store.path() + ".notify");
    ASSERT_GT(manager.fill(), 0);
    testsupport::Process daemon(kDaemon, {},
                                {"NOTIFY_SOCKET=" + manager.path(), "WATCHDOG_USEC=2000000"});
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s)) << daemon.err();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 0) << daemon.err();
    EXPECT_EQ(testsupport::occurrences(daemon.err(), manager.droppedNotice()), 1U)
        << "to be told once:\n"
        << daemon.err();
}

// The device side makes the store: a missing one is a start failure that creates nothing (the
// process monitor starts the daemon again), and the same daemon starts once the store is there.
TEST(BatterytestdProcess, MissingStoreIsAStartFailureThatCreatesNothing) {
    SeededStore store;
    const std::string folder = store.path() + ".missing";
    const std::string path = folder + "/store.db";
    testsupport::Process missing(kDaemon, {}, {"CDS_STORE=" + path});
    EXPECT_EQ(missing.wait(20s), 1) << missing.err();
    EXPECT_NE(missing.err().find("Error exception: no data store at " + path), std::string::npos)
        << missing.err();
    EXPECT_EQ(missing.out().find("ScheduleServiceManager run."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder));

    testsupport::Process daemon(kDaemon);
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s)) << daemon.err();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 0) << daemon.err();
}

TEST(BatterytestdProcess, DueWeeklyQuickTestStartsEndToEnd) {
    SeededStore store;
    const auto start = static_cast<std::int32_t>(std::time(nullptr)) + 10;
    store.writeSchedules({Schedule{true, 1, 0, 0, start, 0}});
    testsupport::Process daemon(kDaemon);

    // The first pass comes 15 s after the start.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return store.element(1).start_time().value() == start + kWeek; }, 45s))
        << daemon.out() << daemon.err();
    EXPECT_EQ(store.action(kStartTest), qz::CValue(false));
    const auto audit = store.admin().audit();
    ASSERT_EQ(audit.size(), 1U);
    EXPECT_EQ(audit[0].text, "Start Battery Test: test-type=QuickTest; duration=0");
    EXPECT_EQ(audit[0].source, "kiv-schedule");
    EXPECT_GE(store.element(1).last_scheduled_time().value(), start - 15);
    ASSERT_TRUE(daemon.waitForOut("update schedule OOB..\n", 10s));
    EXPECT_NE(daemon.out().find("Timer on..\n"
                                "start test...\n"
                                "Start Battery Test: test-type=QuickTest; duration=0\n"
                                "update schedule OOB..\n"),
              std::string::npos)
        << daemon.out();

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 0);
}

// Under the service manager, where standard output is the journal, the line of every pass is at
// debug priority and a test's start stays at info: the journal is not filled every 15 s. The text
// is the same as above.
TEST(BatterytestdProcess, PassLineIsDebugAndTestStartIsInfoInTheJournal) {
    SeededStore store;
    const auto start = static_cast<std::int32_t>(std::time(nullptr)) + 10;
    store.writeSchedules({Schedule{true, 1, 0, 0, start, 0}});
    // The shell names its own standard output (the captured file) as the journal's stream.
    testsupport::Process daemon(
        "/bin/sh",
        {"-c", "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) && exec \"$0\"", kDaemon});

    ASSERT_TRUE(daemon.waitForOut("update schedule OOB..\n", 45s)) << daemon.out() << daemon.err();
    EXPECT_NE(daemon.out().find("<7>Timer on..\n"
                                "<6>start test...\n"
                                "<6>Start Battery Test: test-type=QuickTest; duration=0\n"
                                "<6>update schedule OOB..\n"),
              std::string::npos)
        << daemon.out();

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 0);
}

// A record it cannot load (damaged here; too many schedules is refused the same way) is told once;
// the daemon runs without schedules instead of exiting into a restart loop, and loads the record
// once it is valid.
TEST(BatterytestdProcess, UnloadableRecordAtStartIsToldOnceAndLoadedWhenValid) {
    SeededStore store;
    store.writeSchedules({});
    store.corruptSchedules();
    testsupport::Process daemon(kDaemon);
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s))
        << daemon.out() << daemon.err();
    const std::string told = "schedules not loaded, 0 loaded before stay until they can be: ";
    EXPECT_NE(daemon.out().find(told), std::string::npos) << daemon.out();

    const auto start = static_cast<std::int32_t>(std::time(nullptr)) + 5;
    store.writeSchedules({Schedule{true, 1, 0, 0, start, 0}});
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return store.element(1).start_time().value() == start + kWeek; }, 45s))
        << daemon.out() << daemon.err();
    EXPECT_TRUE(daemon.running());
    const std::string out = daemon.out();
    EXPECT_EQ(out.find(told), out.rfind(told)) << out;
    EXPECT_NE(out.find("schedules loaded again after "), std::string::npos) << out;
    EXPECT_EQ(store.auditCount(), 1U);

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 0);
}

TEST(BatterytestdProcess, SettingsChangeIsPickedUpWhileRunning) {
    SeededStore store;
    store.writeSchedules({});
    testsupport::Process daemon(kDaemon);
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s)) << daemon.err();

    const auto start = static_cast<std::int32_t>(std::time(nullptr)) + 5;
    store.writeSchedules({Schedule{true, 1, 2, 300, start, 0}});
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return store.action(kStartTestWithDuration) == qz::CValue(std::int32_t{300}); }, 45s))
        << daemon.out() << daemon.err();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return store.element(1).start_time().value() == start + kWeek; }, 10s));
    // Written once the start is committed, so it may follow the store's change by a moment.
    EXPECT_TRUE(
        daemon.waitForOut("Start Battery Test: test-type=TestWithDuration; duration=300\n", 10s))
        << daemon.out();

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 0);
}

} // namespace
} // namespace batterytestd_test
