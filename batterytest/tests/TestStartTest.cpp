// The start of a battery test inside a joint write, as batterytestd and cdsctl make it: the
// action channel and the audit record of each test type, and nothing written when it is refused.
#include "batterytest/TestStart.h"

#include "batterytestd/tests/SeededStore.h"

#include "cdsapi/CdsAccessor.h"
#include "cdsapi/testing/FaultInjector.h"
#include "testsupport/RawSql.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using batterytest::Outcome;
using batterytestd_test::kStartTest;
using batterytestd_test::kStartTestUntilLow;
using batterytestd_test::kStartTestWithDuration;
using batterytestd_test::SeededStore;

struct Attempt {
    batterytest::StartResult result;
    std::string out;
    std::vector<cdsapi::AuditRecord> audits;
};

// The start alone in its transaction, committed when it started a test.
Attempt start(const SeededStore& store, std::int32_t testType, std::uint32_t duration) {
    cdsapi::CdsAccessor accessor("batterytest test", true, store.path());
    Attempt run{{Outcome::Started, {}}, {}, {}};
    std::ostringstream out;
    accessor.writeTogether("battery test start", [&](cdsapi::JointWrite& writes) {
        run.result = batterytest::startIn(writes, testType, duration, out, run.audits);
        return run.result.started();
    });
    run.out = out.str();
    return run;
}

TEST(TestStart, EachTestTypeWritesItsActionChannelAndFilesItsRecord) {
    struct Case {
        std::int32_t testType;
        std::uint32_t duration;
        const char* channel;
        qz::CValue value;
        std::string text;
    };
    const Case cases[] = {
        {batterytest::QuickTest, 0, kStartTest, qz::CValue(false),
         "Start Battery Test: test-type=QuickTest; duration=0"},
        {batterytest::TestUntilLow, 0, kStartTestUntilLow, qz::CValue(false),
         "Start Battery Test: test-type=TestUntilLow; duration=0"},
        {batterytest::TestWithDuration, 300, kStartTestWithDuration,
         qz::CValue(static_cast<std::int32_t>(300)),
         "Start Battery Test: test-type=TestWithDuration; duration=300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SeededStore store;
        store.countActionWrites();
        const Attempt run = start(store, c.testType, c.duration);
        EXPECT_EQ(run.result.outcome, Outcome::Started);
        EXPECT_EQ(run.out, c.text + "\n");
        EXPECT_EQ(store.action(c.channel), c.value);
        EXPECT_EQ(store.actionWrites(c.channel), 1U);
        EXPECT_EQ(store.actionWrites(), 1U);
        const auto audit = store.admin().audit();
        ASSERT_EQ(audit.size(), 1U);
        EXPECT_EQ(audit[0].text, c.text);
        EXPECT_EQ(audit[0].facility, 5);
        EXPECT_EQ(audit[0].severity, 4);
        EXPECT_EQ(audit[0].id, 0xF02500U);
        EXPECT_EQ(audit[0].source, "kiv-schedule");
        ASSERT_EQ(run.audits.size(), 1U);
        EXPECT_EQ(run.audits[0].text, c.text);
    }
}

TEST(TestStart, RefusedStartWritesNothingAndSaysWhy) {
    struct Case {
        std::string what;
        bool withBackupSystem;
        std::function<void(SeededStore&)> prepare;
        std::int32_t testType;
        Outcome outcome;
    };
    const Case cases[] = {
        {"no power bank", false, {}, batterytest::QuickTest, Outcome::NoPowerBank},
        {"no action channel", true,
         [](SeededStore& store) {
             testsupport::rawSql(store.path(), std::string("DELETE FROM channels WHERE name = '") +
                                                   kStartTestUntilLow + "'");
         },
         batterytest::TestUntilLow, Outcome::NoActionChannel},
        {"unknown test type", true, {}, 7, Outcome::UnknownTestType},
        {"action write fails", true,
         [](SeededStore&) { cdsapi::testing::injectFault("setChannelCValue", "*"); },
         batterytest::QuickTest, Outcome::ActionNotWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeededStore store(c.withBackupSystem);
        store.countActionWrites();
        if (c.prepare) {
            c.prepare(store);
        }
        const Attempt run = start(store, c.testType, 0);
        cdsapi::testing::clearFaults();
        EXPECT_EQ(run.result.outcome, c.outcome);
        EXPECT_EQ(run.result.error.empty(), c.outcome == Outcome::UnknownTestType)
            << run.result.error;
        EXPECT_TRUE(run.audits.empty());
        EXPECT_EQ(store.actionWrites(), 0U);
        EXPECT_EQ(store.auditCount(), 0U);
    }
}

// The action and its record commit together: a record that cannot be filed takes the action
// back with it.
TEST(TestStart, ARecordThatCannotBeFiledStartsNothing) {
    SeededStore store;
    store.countActionWrites();
    const cdsapi::testing::ScopedFault fault("appendAudit", "kiv-schedule");
    EXPECT_THROW(start(store, batterytest::QuickTest, 0), cdsapi::CdsError);
    EXPECT_EQ(store.actionWrites(), 0U);
    EXPECT_EQ(store.auditCount(), 0U);
}

// Which audit records tell a start, and until when that test is taken to run.
TEST(TestStart, ARunningTestIsToldFromTheRecordOfItsStart) {
    constexpr std::int64_t kAt = 1800000000;
    struct Case {
        std::string text;
        std::string source;
        std::optional<std::int64_t> until;
    };
    const Case cases[] = {
        {"Start Battery Test: test-type=QuickTest; duration=0", "kiv-schedule",
         kAt + batterytest::kQuickTestSeconds},
        {"Start Battery Test: test-type=TestUntilLow; duration=0", "kiv-schedule",
         kAt + batterytest::kUntilLowSeconds},
        {"Start Battery Test: test-type=TestWithDuration; duration=4294967295", "kiv-schedule",
         kAt + 4294967295LL},
        {"Start Battery Test: test-type=TestWithDuration; duration=300", "web", std::nullopt},
        {"Start Battery Test: test-type=TestWithDuration; duration=", "kiv-schedule", std::nullopt},
        {"Start Battery Test: test-type=TestWithDuration; duration=5m", "kiv-schedule",
         std::nullopt},
        {"Start Battery Test: test-type=Unknown; duration=300", "kiv-schedule", std::nullopt},
        {"Start Battery Test: test-type=QuickTest", "kiv-schedule", std::nullopt},
        {"schedule moved", "kiv-schedule", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " from " + c.source);
        cdsapi::AuditRecord record;
        record.time = kAt;
        record.text = c.text;
        record.source = c.source;
        EXPECT_EQ(batterytest::testRunsUntil(record), c.until);
    }
}

// The newest start in the store, whoever filed it; none in a store without one.
TEST(TestStart, TheLastStartIsTheNewestRecordOfAStart) {
    SeededStore store;
    cdsapi::CdsAccessor accessor("test", true, store.path());
    std::optional<cdsapi::AuditRecord> last;
    accessor.writeTogether("look", [&](cdsapi::JointWrite& writes) {
        last = batterytest::lastStartIn(writes);
        return false;
    });
    EXPECT_FALSE(last);
    for (const char* text : {"first", "second"}) {
        cdsapi::AuditRecord record;
        record.text = text;
        record.source = "kiv-schedule";
        store.admin().appendAudit(record);
    }
    cdsapi::AuditRecord other;
    other.text = "third";
    other.source = "web";
    store.admin().appendAudit(other);
    accessor.writeTogether("look", [&](cdsapi::JointWrite& writes) {
        last = batterytest::lastStartIn(writes);
        return false;
    });
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "second");
}

} // namespace
