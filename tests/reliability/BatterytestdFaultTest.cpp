// Every data-store call of batterytestd's schedule store and pass, failed through the test-only
// fault control: the service stays usable, the documented lines are written (or the documented
// exception leaves the pass for the timer to report), no schedule is lost or started twice, and
// the passes after the fault is gone catch up.
#include "OperatorEdit.h"
#include "batterytestd/tests/PassFixture.h"

#include "batterytestd/service/ScheduleServiceBatteryTest.h"
#include "batterytestd/store/ScheduledBatteryTestCdsDb.h"
#include "cdsapi/testing/FaultInjector.h"
#include "testsupport/FdCapture.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace batterytestd_test {
namespace {

using cdsapi::testing::FaultMode;
using orx::kivscheduleservice::ScheduledBatteryTestCdsDb;
using orx::kivscheduleservice::ScheduleServiceBatteryTest;

const std::string kStarted = "start test...\n"
                             "Start Battery Test: test-type=QuickTest; duration=0\n";
const std::string kUpdated = "update schedule OOB..\n";

class BatterytestdFaultTest;

struct FaultCase {
    std::string name;
    std::string operation;
    std::function<std::string(BatterytestdFaultTest&)> target;
    std::string out;      // standard output of the failing pass; {name} stands for the target
    bool escapes;         // the failure leaves the pass as an exception
    bool started;         // the action channel was written
    std::size_t audits;   // audit records filed by the failing pass
    std::string retryOut; // the next pass at the same time, the fault gone (it starts the test
                          // when the failing pass started none and recorded nothing)
};

void PrintTo(const FaultCase& faultCase, std::ostream* out) {
    *out << faultCase.name;
}

class BatterytestdFaultTest : public PassFixture {
protected:
    BatterytestdFaultTest() { cdsapi::testing::resetFaultCounts(); }
    ~BatterytestdFaultTest() override { cdsapi::testing::clearFaults(); }

public:
    std::string channelId(const std::string& name) {
        for (const cdsapi::ChannelInfo& channel : mStore.admin().channels()) {
            if (channel.name == name) {
                return std::to_string(channel.id);
            }
        }
        return "none";
    }
};

class PassFault : public BatterytestdFaultTest, public ::testing::WithParamInterface<FaultCase> {};

// A weekly quick test due now, then the same one a week later.
TEST_P(PassFault, FailingCallIsReportedAndCaughtUp) {
    const FaultCase& fault = GetParam();
    const std::int32_t start = mNow;
    seed({Schedule{true, 1, 0, 0, start, 0}, Schedule{true, 1, 0, 0, start + kWeek + 3600, 0}});

    cdsapi::testing::injectFault(fault.operation, fault.target(*this), FaultMode::Once);
    std::string out = fault.out;
    const std::size_t at = out.find("{name}");
    if (at != std::string::npos) {
        out.replace(at, 6, fault.target(*this));
    }
    bool escaped = false;
    EXPECT_EQ(pass(escaped), out);
    EXPECT_EQ(escaped, fault.escapes);
    EXPECT_EQ(cdsapi::testing::faultHits(fault.operation, fault.target(*this)), 1U);
    EXPECT_EQ(mStore.action(kStartTest), fault.started ? qz::CValue(false) : qz::CValue());
    EXPECT_EQ(mStore.auditCount(), fault.audits);
    cdsapi::testing::clearFaults();

    // The same time again: a start that was not recorded happens now, none happens twice.
    EXPECT_EQ(pass(), fault.retryOut);
    EXPECT_EQ(startTime(), start + kWeek);
    EXPECT_EQ(mStore.element(1).last_scheduled_time().value(), mNow);
    EXPECT_EQ(startTime(2), start + kWeek + 3600);
    const std::size_t audits = fault.retryOut.empty() ? fault.audits : fault.audits + 1;
    EXPECT_EQ(mStore.auditCount(), audits);

    // A week later everything works again.
    mNow += kWeek;
    EXPECT_EQ(pass(), kStarted + kUpdated);
    EXPECT_EQ(startTime(), start + 2 * kWeek);
    EXPECT_EQ(mStore.auditCount(), audits + 1);
    EXPECT_EQ(mStore.action(kStartTest), qz::CValue(false));
}

std::function<std::string(BatterytestdFaultTest&)> named(std::string name) {
    return [name](BatterytestdFaultTest&) { return name; };
}

std::string lookupFailed(const std::string& what) {
    return "start test...\ngetDeviceId/getChannelId failed, err: " + what + "\n" + kUpdated;
}

// A start whose transaction failed: nothing was started, nor written.
std::string startFailed(const std::string& operation,
                        const std::string& name = ScheduledBatteryTestCdsDb::kSettingsKey) {
    return "schedule 0 not started, retried at the next pass: " + operation +
           ": injected fault on \"" + name + "\"\n";
}

const std::string kStartLine = "start test...\n";
// The pass after a start that could not be recorded.
const std::string kRetried = kStartLine +
                             "schedules written back again after 1 failed write-backs\n"
                             "Start Battery Test: test-type=QuickTest; duration=0\n" +
                             kUpdated;

const std::vector<FaultCase>& passCases() {
    static const std::vector<FaultCase> cases{
        {"BackupSystemLookup", "getDeviceId", named("BackupSystem"),
         lookupFailed("getDeviceId: injected fault on \"BackupSystem\""), false, false, 0, ""},
        {"PowerBankLookup", "getDeviceId", named("BackupSystem.PowerBank"),
         lookupFailed("getDeviceId: injected fault on \"BackupSystem.PowerBank\""), false, false, 0,
         ""},
        {"ActionChannelLookup", "getChannelId", named(kStartTest),
         lookupFailed("getChannelId: injected fault on \"" + std::string(kStartTest) + "\""), false,
         false, 0, ""},
        {"ActionWrite", "setChannelCValue",
         [](BatterytestdFaultTest& test) { return test.channelId(kStartTest); },
         lookupFailed("setChannelCValue: injected fault on \"{name}\""), false, false, 0, ""},
        // The start, its record and the schedule's move are one commit: a failure of any of
        // them starts nothing, and the next pass starts the test.
        {"AuditRecord", "appendAudit", named("kiv-schedule"),
         kStartLine + startFailed("appendAudit", "kiv-schedule"), false, false, 0, kRetried},
        {"ScheduleRead", "get", named(ScheduledBatteryTestCdsDb::kSettingsKey),
         kStartLine + startFailed("get"), false, false, 0, kRetried},
        {"ScheduleWrite", "set", named(ScheduledBatteryTestCdsDb::kSettingsKey),
         kStartLine + startFailed("set"), false, false, 0, kRetried},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CallSites, PassFault, ::testing::ValuesIn(passCases()),
                         [](const auto& param) { return param.param.name; });

// A reload whose read fails keeps the schedules it had, told once; the next pass loads again.
TEST_F(BatterytestdFaultTest, FailedReloadKeepsTheSchedulesUntilItLoads) {
    const std::int32_t start = mNow + 3600;
    seed({Schedule{true, 1, 0, 0, start, 0}});
    {
        testsupport::FdCapture out(1);
        cdsapi::testing::injectFault("get", ScheduledBatteryTestCdsDb::kSettingsKey);
        mStore.writeSchedules(
            {Schedule{true, 1, 0, 0, start, 0}, Schedule{true, 1, 0, 0, mNow, 0}});
        EXPECT_TRUE(testsupport::waitFor([&] { return mDb->loadFailing(); }));
        EXPECT_EQ(mDb->size(), 1U);
        EXPECT_EQ(mDb->reload(), false); // still failing: not told again
        cdsapi::testing::clearFaults();
        EXPECT_EQ(out.text(), "schedules not loaded, 1 loaded before stay until they can be: get: "
                              "injected fault on \"KIV_SCHEDULE_SERVICE\"\n");
    }
    const std::string out = pass(); // after the "mStartDay = " lines of the load
    const std::string loaded =
        "schedules loaded again after 2 failed loads\n" + kStarted + kUpdated;
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), loaded.size())), loaded) << out;
    EXPECT_EQ(mDb->size(), 2U);
}

// The subscription belongs to start-up: its failure ends it. A first load that fails is told
// once and leaves the service without schedules; the next pass loads them.
TEST_F(BatterytestdFaultTest, FailedFirstLoadIsRetriedAndFailedSubscriptionEndsStartUp) {
    mStore.writeSchedules({Schedule{true, 1, 0, 0, mNow, 0}});
    {
        cdsapi::testing::ScopedFault fault("subscribe", ScheduledBatteryTestCdsDb::kSettingsKey);
        auto db = std::make_unique<ScheduledBatteryTestCdsDb>(&mAccessor, orx::common::Uuid());
        EXPECT_THROW(ScheduleServiceBatteryTest(std::move(db), [this] { return mNow; }),
                     cdsapi::CdsError);
    }
    {
        testsupport::FdCapture out(1);
        cdsapi::testing::ScopedFault fault("get", ScheduledBatteryTestCdsDb::kSettingsKey);
        auto db = std::make_unique<ScheduledBatteryTestCdsDb>(&mAccessor, orx::common::Uuid());
        mDb = db.get();
        mService =
            std::make_unique<ScheduleServiceBatteryTest>(std::move(db), [this] { return mNow; });
        EXPECT_EQ(mDb->size(), 0U);
        EXPECT_EQ(out.text(), "schedules not loaded, 0 loaded before stay until they can be: get: "
                              "injected fault on \"KIV_SCHEDULE_SERVICE\"\n");
    }
    const std::string out = pass();
    EXPECT_EQ(out.rfind("mStartDay = ", 0), 0U) << out;
    EXPECT_NE(out.find("schedules loaded again after 1 failed loads\n" + kStarted + kUpdated),
              std::string::npos)
        << out;
    EXPECT_EQ(mStore.auditCount(), 1U);
}

// The operator disables schedule `index`; SQLite's result code.
int operatorDisables(const std::string& path, int index, int busyMs) {
    return operatorEdit(
        path, index,
        [](qz::proto::BatteryTest& element) { element.mutable_enable()->set_value(false); },
        busyMs);
}

// The operator disables schedule 2 exactly between the pass's read of the record and its
// write-back of schedule 1. The operator's write cannot commit there (the write-back holds the
// store's write lock from its read to its write), and once it does, both changes are kept.
TEST_F(BatterytestdFaultTest, WriteBackNeverOverwritesAnOperatorsChange) {
    seed({Schedule{true, 1, 0, 0, mNow, 0}, Schedule{true, 1, 0, 0, mNow + 3600, 0}});
    int between = -1;
    cdsapi::testing::runAt("set", ScheduledBatteryTestCdsDb::kSettingsKey,
                           [&] { between = operatorDisables(mStore.path(), 2, 0); });
    EXPECT_EQ(pass(), kStarted + kUpdated);
    EXPECT_NE(between, -1) << "the write-back did not reach its write";
    if (between != SQLITE_OK) {
        EXPECT_EQ(operatorDisables(mStore.path(), 2, 5000), SQLITE_OK); // the operator retries
    }
    EXPECT_FALSE(mStore.element(2).enable().value()); // the operator's change is kept
    EXPECT_EQ(startTime(), mNow + kWeek);             // and so is the daemon's
    EXPECT_EQ(mStore.element(1).last_scheduled_time().value(), mNow);
}

// Many operator changes while many schedules catch up: not one is undone.
TEST_F(BatterytestdFaultTest, OperatorWritesDuringCatchUpAreNeverReverted) {
    std::vector<Schedule> schedules(300, Schedule{true, 1, 0, 0, mNow - 20 * kWeek, 0});
    seed(schedules);
    std::atomic<bool> done{false};
    std::atomic<int> passCount{0};
    std::thread passes([&] {
        testsupport::FdCapture out(1);
        while (!done) {
            mService->exec();
            ++passCount;
        }
    });
    int reverted = 0;
    for (int mark = 1; mark <= 60; ++mark) {
        // Element 0 is the operator's alone: the daemon never reads or writes it.
        const auto before = mStore.readSettings().schedule_service().battery_test(0).id().value();
        if (before != mark - 1 + 7 * (mark == 1)) {
            ++reverted;
        }
        qz::proto::toolkitStruct record;
        ASSERT_TRUE(cdsapi::CdsAccessor("operator", true, mStore.path())
                        .oob()
                        .update(ScheduledBatteryTestCdsDb::kSettingsKey,
                                [&](qz::proto::toolkitStruct& current) {
                                    current.mutable_schedule_service()
                                        ->mutable_battery_test(0)
                                        ->mutable_id()
                                        ->set_value(mark);
                                    return true;
                                }));
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return passCount >= 2; }));
    done = true;
    passes.join();
    EXPECT_EQ(reverted, 0);
    EXPECT_EQ(mStore.readSettings().schedule_service().battery_test(0).id().value(), 60);
    EXPECT_GT(startTime(), mNow - 20 * kWeek); // the daemon did catch up meanwhile
}

} // namespace
} // namespace batterytestd_test
