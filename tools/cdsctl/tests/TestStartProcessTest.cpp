// cdsctl test start as an operator runs it: what it prints and exits with, and what it leaves in
// the store (the action channel and the audit record, both or neither), alone and while
// batterytestd starts its own scheduled tests.
#include "batterytestd/tests/SeededStore.h"

#include "cdsapi/StoreAdmin.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using batterytestd_test::kStartTest;
using batterytestd_test::kStartTestUntilLow;
using batterytestd_test::kStartTestWithDuration;
using batterytestd_test::kWeek;
using batterytestd_test::Schedule;
using batterytestd_test::SeededStore;
using Args = std::vector<std::string>;

testsupport::RunResult cdsctl(const std::string& store, const Args& args) {
    Args all = {"--store", store};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::run(CDSCTL_PATH, all, {}, 120s);
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The texts of the records that status lists under its last started tests, oldest first.
std::vector<std::string> startsShown(const std::string& store) {
    const auto status = cdsctl(store, {"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    std::vector<std::string> texts;
    const std::string heading = "Last started tests\n";
    std::size_t at = status.out.find(heading);
    if (at == std::string::npos) {
        return texts;
    }
    at += heading.size();
    // "  YYYY-MM-DD HH:MM:SS  TEXT" a line, up to the next blank line.
    constexpr std::size_t kTextColumn = 23;
    for (std::size_t end; at < status.out.size() && status.out[at] == ' '; at = end + 1) {
        end = status.out.find('\n', at);
        texts.push_back(status.out.substr(at + kTextColumn, end - at - kTextColumn));
    }
    return texts;
}

TEST(TestStartProcess, StartsTheTestOnItsChannelWithTheRecordThatStatusAndAuditShow) {
    struct Case {
        Args args;
        std::string confirmation;
        const char* channel;
        qz::CValue value;
        std::string record;
    };
    const Case cases[] = {
        {{"quick"},
         "battery test started: quick\n",
         kStartTest,
         qz::CValue(false),
         "Start Battery Test: test-type=QuickTest; duration=0"},
        {{"until-low"},
         "battery test started: until-low\n",
         kStartTestUntilLow,
         qz::CValue(false),
         "Start Battery Test: test-type=TestUntilLow; duration=0"},
        {{"duration", "5m"},
         "battery test started: duration 5 min\n",
         kStartTestWithDuration,
         qz::CValue(static_cast<std::int32_t>(300)),
         "Start Battery Test: test-type=TestWithDuration; duration=300"},
        {{"duration", "86400"},
         "battery test started: duration 24 h\n",
         kStartTestWithDuration,
         qz::CValue(static_cast<std::int32_t>(86400)),
         "Start Battery Test: test-type=TestWithDuration; duration=86400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        SeededStore store;
        store.countActionWrites();
        Args args = {"test", "start"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto started = cdsctl(store.path(), args);
        ASSERT_EQ(started.status, 0) << started.err;
        EXPECT_EQ(started.out, c.confirmation);
        EXPECT_EQ(started.err, "");
        EXPECT_EQ(store.action(c.channel), c.value);
        EXPECT_EQ(store.actionWrites(), 1U);
        EXPECT_EQ(store.auditCount(), 1U);

        const auto audit = cdsctl(store.path(), {"audit"});
        EXPECT_NE(audit.out.find(c.record + " [facility syslog, severity warning, id 0xf02500, "
                                            "source kiv-schedule]"),
                  std::string::npos)
            << audit.out;
        EXPECT_EQ(startsShown(store.path()), std::vector<std::string>{c.record});
    }
}

TEST(TestStartProcess, RefusedWithOneLineAndNothingWritten) {
    struct Case {
        std::string what;
        bool withBackupSystem;
        std::function<void(SeededStore&)> prepare;
        Args args;
        int status;
        std::string line; // the first line of standard error
    };
    const auto dropChannel = [](const char* channel) {
        return [channel](SeededStore& store) {
            testsupport::rawSql(store.path(),
                                std::string("DELETE FROM channels WHERE name = '") + channel + "'");
        };
    };
    const Case cases[] = {
        {"no power bank",
         false,
         {},
         {"quick"},
         1,
         "cdsctl: no battery test started: this device has no power bank "
         "(20/BackupSystem/BackupSystem.PowerBank) (getDeviceId: no device \"BackupSystem\" "
         "below device 20)"},
        {"no action channel",
         true,
         dropChannel(kStartTestWithDuration),
         {"duration", "2h"},
         1,
         "cdsctl: no battery test started: the power bank has no action channel for this test "
         "(getChannelId: no channel \"PowerDistribution.Action.StartTestWithDuration\" on "
         "device "},
        {"duration too long",
         true,
         {},
         {"duration", "86401"},
         1,
         "cdsctl: invalid duration \"86401\" (expected 1 to 86400 seconds, or minutes or hours: "
         "300, 300s, 5m, 2h)"},
        {"duration zero", true, {}, {"duration", "0m"}, 1, "cdsctl: invalid duration \"0m\""},
        {"unknown type",
         true,
         {},
         {"slow"},
         1,
         "cdsctl: invalid test type \"slow\" (expected quick, until-low, duration)"},
        {"duration missing",
         true,
         {},
         {"duration"},
         2,
         "cdsctl: test start duration needs SECONDS"},
        {"duration for a quick test",
         true,
         {},
         {"quick", "5m"},
         2,
         "cdsctl: test start quick takes no SECONDS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeededStore store(c.withBackupSystem);
        store.countActionWrites();
        if (c.prepare) {
            c.prepare(store);
        }
        Args args = {"test", "start"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto refused = cdsctl(store.path(), args);
        EXPECT_EQ(refused.status, c.status);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(firstLine(refused.err).rfind(c.line, 0), 0U) << refused.err;
        EXPECT_EQ(store.actionWrites(), 0U);
        EXPECT_EQ(store.auditCount(), 0U);
    }
}

// A test started less than its length ago (a duration test's duration, a quick test's minute, a
// test until low's hour) by anyone, batterytestd's schedules too, is taken to be running: a start
// by hand is refused, with nothing written, unless forced.
TEST(TestStartProcess, AStartWhileATestRunsIsRefusedUnlessForced) {
    struct Case {
        std::string what;
        std::string earlier; // the audit text of the last start
        std::int64_t ago;    // seconds since it
        std::string source;
        bool force;
        bool started;
    };
    const std::string withDuration = "Start Battery Test: test-type=TestWithDuration; duration=600";
    const std::string quick = "Start Battery Test: test-type=QuickTest; duration=0";
    const std::string untilLow = "Start Battery Test: test-type=TestUntilLow; duration=0";
    const Case cases[] = {
        {"within a duration", withDuration, 300, "kiv-schedule", false, false},
        {"forced", withDuration, 300, "kiv-schedule", true, true},
        {"after a duration", withDuration, 601, "kiv-schedule", false, true},
        {"at its end", withDuration, 600, "kiv-schedule", false, true},
        {"within a quick test", quick, 30, "kiv-schedule", false, false},
        {"after a quick test", quick, 61, "kiv-schedule", false, true},
        {"within a test until low", untilLow, 3000, "kiv-schedule", false, false},
        {"after a test until low", untilLow, 3601, "kiv-schedule", false, true},
        {"another writer's record", withDuration, 300, "web", false, true},
        {"a clock set back", quick, -120, "kiv-schedule", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeededStore store;
        store.countActionWrites();
        {
            cdsapi::StoreAdmin admin(store.path());
            cdsapi::AuditRecord record;
            record.time = std::time(nullptr) - c.ago;
            record.text = c.earlier;
            record.source = c.source;
            admin.appendAudit(record);
        }
        Args args = {"test", "start", "quick"};
        if (c.force) {
            args.push_back("--force");
        }
        const auto result = cdsctl(store.path(), args);
        EXPECT_EQ(result.status, c.started ? 0 : 1) << result.err;
        EXPECT_EQ(store.actionWrites(), c.started ? 1U : 0U);
        EXPECT_EQ(store.auditCount(), c.started ? 2U : 1U);
        if (!c.started) {
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(firstLine(result.err)
                          .rfind("cdsctl: no battery test started: a battery test "
                                 "started at ",
                                 0),
                      0U)
                << result.err;
            EXPECT_NE(result.err.find("; --force starts one anyway"), std::string::npos);
        }
    }
    // Two starts by hand one after the other: the second finds the first.
    SeededStore store;
    ASSERT_EQ(cdsctl(store.path(), {"test", "start", "duration", "5m"}).status, 0);
    EXPECT_EQ(cdsctl(store.path(), {"test", "start", "quick"}).status, 1);
    EXPECT_EQ(store.auditCount(), 1U);
}

TEST(TestStartProcess, NoStoreIsRefusedAndNoneIsMade) {
    const SeededStore store;
    const std::string missing = store.path() + ".missing";
    const auto refused = cdsctl(missing, {"test", "start", "quick"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "cdsctl: no data store at " + missing + " (cdsctl seed creates one)\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A start by hand while batterytestd runs: the daemon's scheduled start and ours are both in the
// one history (one record per action write), and the daemon starts nothing more for ours.
TEST(TestStartProcess, AStartByHandBesideBatterytestdKeepsOneHistory) {
    SeededStore store;
    store.countActionWrites();
    // Due at the daemon's first pass, 15 s after its start.
    const auto due = static_cast<std::int32_t>(std::time(nullptr)) + 10;
    store.writeSchedules({Schedule{true, 1, 0, 0, due, 0}});
    testsupport::Process daemon(BATTERYTESTD_PATH);
    ASSERT_TRUE(daemon.waitForOut("ScheduleServiceManager run.\n", 20s)) << daemon.err();

    const auto started = cdsctl(store.path(), {"test", "start", "until-low"});
    ASSERT_EQ(started.status, 0) << started.err;
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return store.element(1).start_time().value() == due + kWeek; }, 45s))
        << daemon.out() << daemon.err();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(20s), 0) << daemon.err();

    EXPECT_EQ(store.actionWrites(kStartTestUntilLow), 1U);
    EXPECT_EQ(store.actionWrites(kStartTest), 1U);
    EXPECT_EQ(store.actionWrites(), store.auditCount());
    EXPECT_EQ(startsShown(store.path()),
              (std::vector<std::string>{"Start Battery Test: test-type=TestUntilLow; duration=0",
                                        "Start Battery Test: test-type=QuickTest; duration=0"}));
}

} // namespace
