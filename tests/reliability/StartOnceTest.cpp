// A battery test starts exactly once per due time: batterytestd's pass killed with SIGKILL at
// each of its data-store operations in turn and started again at once, and an operator's edit of
// the schedule made at each of them. A second "until low" test would be a second deep discharge.
#include "OperatorEdit.h"
#include "batterytestd/tests/PassFixture.h"

#include "cdsapi/testing/FaultInjector.h"
#include "testsupport/Process.h"
#include "testsupport/RawSql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <functional>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace batterytestd_test {
namespace {

constexpr std::int32_t kDay = 24 * 60 * 60;

std::vector<std::string> driverArgs(const std::string& store, std::int32_t now, int passes) {
    return {store, std::to_string(passes), "--now", std::to_string(now)};
}

// A pass that starts two tests (a weekly quick test and a one-time test until low, both due now)
// and moves a missed weekly schedule on, killed at its Nth data-store operation for every N, then
// started again at once for two passes inside both windows.
TEST(StartOnce, KilledAtAnyOperationOfAStartingPassStartsEachTestOnce) {
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    const std::int32_t missedStart = now - 3 * kWeek + 60;
    int killPoints = 0;
    for (int killAt = 1;; ++killAt) {
        SeededStore store;
        store.writeSchedules({Schedule{true, 1, 0, 0, now + 5, 0},
                              Schedule{true, 0, 1, 0, now - 3, 0},
                              Schedule{true, 1, 2, 300, missedStart, 0}});
        store.countActionWrites();
        std::vector<std::string> args = driverArgs(store.path(), now, 1);
        args.insert(args.end(), {"--kill-at", std::to_string(killAt)});
        const testsupport::RunResult crashed = testsupport::run(PASS_DRIVER_PATH, args);
        if (crashed.status == 0) {
            break; // the pass ended before its Nth operation: every point was tried
        }
        ASSERT_EQ(crashed.status, 128 + SIGKILL) << crashed.err;
        ++killPoints;
        const testsupport::RunResult restarted =
            testsupport::run(PASS_DRIVER_PATH, driverArgs(store.path(), now, 2));
        ASSERT_EQ(restarted.status, 0) << restarted.err;
        const testsupport::RunResult later =
            testsupport::run(PASS_DRIVER_PATH, driverArgs(store.path(), now + 9, 1));
        ASSERT_EQ(later.status, 0) << later.err;

        SCOPED_TRACE("killed at operation " + std::to_string(killAt));
        EXPECT_EQ(store.actionWrites(kStartTest), 1U);
        EXPECT_EQ(store.actionWrites(kStartTestUntilLow), 1U);
        EXPECT_EQ(store.actionWrites(kStartTestWithDuration), 0U);
        EXPECT_EQ(store.auditCount(), 2U);
        EXPECT_EQ(store.element(1).start_time().value(), now + 5 + kWeek);
        EXPECT_EQ(store.element(1).last_scheduled_time().value(), now);
        EXPECT_FALSE(store.element(2).enable().value());
        EXPECT_EQ(store.element(2).last_scheduled_time().value(), now);
        // Moved on by whole weeks, one at most per pass, never backwards.
        const std::int32_t moved = store.element(3).start_time().value() - missedStart;
        EXPECT_TRUE(moved % kWeek == 0 && moved >= kWeek && moved <= 3 * kWeek) << moved;
    }
    std::cout << "kill points tried: " << killPoints << std::endl;
    EXPECT_GE(killPoints, 6);
}

// The operator's change of element 1; false while the pass holds the store's write lock (it is
// inside its transaction, where no writer can come between), so the caller tries again at the
// next operation.
bool tryEdit(const std::string& path, const std::function<void(qz::proto::BatteryTest&)>& edit) {
    const int code = operatorEdit(path, 1, edit, 0);
    if (code != SQLITE_OK && code != SQLITE_BUSY) {
        throw std::runtime_error("the operator's edit failed: " +
                                 std::string(sqlite3_errstr(code)));
    }
    return code == SQLITE_OK;
}

enum class Outcome {
    Kept,     // one test; the operator's type, duration and recurrence stay, the schedule moved on
    Disabled, // at most one test; the schedule stays disabled
    Moved,    // at most one test; the operator's start time stays
    Recorded, // at most one test; the last start another writer recorded in the window stays
};

struct EditCase {
    std::string name;
    std::function<void(qz::proto::BatteryTest&)> edit;
    Outcome outcome;
};

void PrintTo(const EditCase& editCase, std::ostream* out) {
    *out << editCase.name;
}

class OperatorEdit : public PassFixture, public ::testing::WithParamInterface<EditCase> {
protected:
    ~OperatorEdit() override { cdsapi::testing::clearFaults(); }

    // The one test started is the one `element` describes: its test type's action channel with
    // its value (the duration for a test with duration), and the audit record that says so.
    void expectStartOf(const qz::proto::BatteryTest& element) {
        struct Action {
            const char* channel;
            const char* name;
        };
        const Action actions[] = {{kStartTest, "QuickTest"},
                                  {kStartTestUntilLow, "TestUntilLow"},
                                  {kStartTestWithDuration, "TestWithDuration"}};
        const std::int32_t type = element.test_type().value();
        ASSERT_TRUE(type >= 0 && type <= 2) << type;
        const Action& action = actions[type];
        EXPECT_EQ(mStore.actionWrites(action.channel), 1U) << action.name;
        EXPECT_EQ(mStore.action(action.channel),
                  type == 2 ? qz::CValue(element.duration().value()) : qz::CValue(false));
        const auto audit = mStore.admin().audit();
        ASSERT_EQ(audit.size(), 1U);
        EXPECT_EQ(audit[0].text, std::string("Start Battery Test: test-type=") + action.name +
                                     "; duration=" + std::to_string(element.duration().value()));
    }
};

TEST_P(OperatorEdit, MadeAtAnyOperationOfAStartingPassIsKeptAndStartsNothingTwice) {
    const EditCase& editCase = GetParam();
    const std::int32_t start = mNow + 5;
    const std::int32_t movedStart = mNow + 2 * kDay;
    mStore.countActionWrites();
    int points = 0;
    int editsBeforeTheStart = 0; // that came before the start's transaction
    for (int editAt = 1;; ++editAt) {
        SCOPED_TRACE("edited at operation " + std::to_string(editAt));
        seed({Schedule{true, 1, 0, 0, start, 0}});
        testsupport::rawSql(
            mStore.path(),
            "UPDATE channels SET kind = 0, value = NULL"
            " WHERE name LIKE 'PowerDistribution.Action.%';"
            " DELETE FROM action_writes; DELETE FROM audit; DELETE FROM test_starts");
        const std::thread::id passThread = std::this_thread::get_id();
        std::atomic<int> reached{0};
        bool edited = false;
        bool startedBeforeEdit = false; // the edit came after the start's commit
        cdsapi::testing::onEachPoint([&](const std::string&, const std::string&) {
            if (std::this_thread::get_id() == passThread && ++reached >= editAt && !edited) {
                // Read without the library, whose calls are points of their own.
                startedBeforeEdit =
                    testsupport::rawSqlCount(mStore.path(), "SELECT COUNT(*) FROM audit") > 0;
                edited = tryEdit(mStore.path(), [&](qz::proto::BatteryTest& element) {
                    editCase.edit(element);
                    if (editCase.outcome == Outcome::Moved) {
                        element.mutable_start_time()->set_value(movedStart);
                    }
                    if (editCase.outcome == Outcome::Recorded) {
                        element.mutable_last_scheduled_time()->set_value(start - 2);
                    }
                });
            }
        });
        pass();
        cdsapi::testing::clearFaults();
        if (!edited) {
            break;
        }
        ++points;
        mDb->load(); // the reload that the edit's notification brings
        const std::int32_t first = mNow;
        mNow += 14; // still inside the first start time's window
        pass();
        mNow = first;

        const std::size_t starts = mStore.actionWrites();
        EXPECT_EQ(mStore.auditCount(), starts);
        const qz::proto::BatteryTest element = mStore.element(1);
        const qz::proto::BatteryTest original = toElement(Schedule{true, 1, 0, 0, start, 0});
        qz::proto::BatteryTest expected = original;
        editCase.edit(expected);
        // An edit before the start's transaction is what the pass starts; one after it finds
        // the test started as the schedule was.
        const bool started = editCase.outcome == Outcome::Kept || startedBeforeEdit;
        EXPECT_EQ(starts, started ? 1U : 0U);
        if (started) {
            expectStartOf(startedBeforeEdit ? original : expected);
        }
        if (editCase.outcome != Outcome::Recorded) {
            EXPECT_EQ(element.last_scheduled_time().value(), started ? first : 0);
        }
        switch (editCase.outcome) {
        case Outcome::Kept:
            EXPECT_EQ(element.test_type().value(), expected.test_type().value());
            EXPECT_EQ(element.duration().value(), expected.duration().value());
            EXPECT_EQ(element.recurrence().value(), expected.recurrence().value());
            EXPECT_TRUE(element.enable().value());
            EXPECT_GT(element.start_time().value(), mNow + 14);
            break;
        case Outcome::Disabled:
            EXPECT_FALSE(element.enable().value());
            break;
        case Outcome::Moved:
            EXPECT_EQ(element.start_time().value(), movedStart);
            break;
        case Outcome::Recorded:
            EXPECT_EQ(element.last_scheduled_time().value(), start - 2);
            EXPECT_EQ(element.start_time().value(), started ? start + kWeek : start);
            break;
        }
        editsBeforeTheStart += startedBeforeEdit ? 0 : 1;
    }
    EXPECT_GE(points, 3);
    // Both sides of the start's transaction were tried.
    EXPECT_GE(editsBeforeTheStart, 1);
    EXPECT_LT(editsBeforeTheStart, points);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, OperatorEdit,
    ::testing::Values(
        EditCase{"TestType", [](qz::proto::BatteryTest& e) { e.mutable_test_type()->set_value(1); },
                 Outcome::Kept},
        EditCase{"Duration",
                 [](qz::proto::BatteryTest& e) {
                     e.mutable_test_type()->set_value(2);
                     e.mutable_duration()->set_value(600);
                 },
                 Outcome::Kept},
        EditCase{"Recurrence",
                 [](qz::proto::BatteryTest& e) { e.mutable_recurrence()->set_value(2); },
                 Outcome::Kept},
        EditCase{"Disable", [](qz::proto::BatteryTest& e) { e.mutable_enable()->set_value(false); },
                 Outcome::Disabled},
        EditCase{"StartTime", [](qz::proto::BatteryTest&) {}, Outcome::Moved},
        EditCase{"LastStart", [](qz::proto::BatteryTest&) {}, Outcome::Recorded}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return param.param.name; });

} // namespace
} // namespace batterytestd_test
