#include "cardforms/BatteryTestSchedule.h"
#include "cardforms/Errors.h"

#include "batterytestd/schedule/ScheduleBatteryTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace cardforms;

// The values cdsctl writes are batterytestd's own: checked here, so that cdsctl itself does not
// reach into batterytestd's folder.
using Daemon = orx::kivscheduleservice::ScheduleBatteryTest;
static_assert(static_cast<std::int32_t>(TestType::Quick) == Daemon::QuickTest &&
              static_cast<std::int32_t>(TestType::UntilLow) == Daemon::TestUntilLow &&
              static_cast<std::int32_t>(TestType::WithDuration) == Daemon::TestWithDuration);
static_assert(static_cast<std::int32_t>(Recurrence::Once) == Daemon::Once &&
              static_cast<std::int32_t>(Recurrence::Weekly) == Daemon::EveryWeek &&
              static_cast<std::int32_t>(Recurrence::Monthly) == Daemon::EveryMonth);

qz::proto::BatteryTest element(std::int32_t type, std::int32_t duration,
                               std::int32_t recurrence = 1) {
    qz::proto::BatteryTest e;
    e.mutable_id()->set_value(3);
    e.mutable_enable()->set_value(true);
    e.mutable_test_type()->set_value(type);
    e.mutable_duration()->set_value(duration);
    e.mutable_recurrence()->set_value(recurrence);
    e.mutable_start_time()->set_value(1900000000);
    e.mutable_last_scheduled_time()->set_value(1890000000);
    return e;
}

TEST(BatteryTestScheduleTest, NamesAndDurationsAsTyped) {
    EXPECT_EQ(parseTestType("until-low"), TestType::UntilLow);
    EXPECT_EQ(parseRecurrence("monthly"), Recurrence::Monthly);
    EXPECT_EQ(testTypeName(2), "duration");
    EXPECT_EQ(recurrenceName(7), "unknown (7)");
    EXPECT_EQ(testTypeName(-1), "unknown (-1)");
    for (const char* bad : {"Quick", "weekly", "", "2"}) {
        EXPECT_THROW(parseTestType(bad), InputError) << bad;
    }
    EXPECT_THROW(parseRecurrence("daily"), InputError);

    const std::pair<std::string, std::int32_t> durations[] = {
        {"1", 1},     {"300", 300},     {"300s", 300}, {"5m", 300},
        {"2h", 7200}, {"86400", 86400}, {"24h", 86400}};
    for (const auto& [text, seconds] : durations) {
        EXPECT_EQ(parseDuration(text), seconds) << text;
    }
    for (const char* bad :
         {"0", "86401", "25h", "-5", "5 m", "5min", "m", "", "1.5h", "99999999999"}) {
        EXPECT_THROW(parseDuration(bad), InputError) << bad;
    }
    EXPECT_EQ(formatDuration(300), "5 min");
    EXPECT_EQ(formatDuration(7200), "2 h");
    EXPECT_EQ(formatDuration(90), "90 s");
    EXPECT_EQ(formatDuration(0), "-");
}

// The type of a started test from the audit record batterytestd files, in its names of the types.
TEST(BatteryTestScheduleTest, StartedTestTypeFromTheAuditRecord) {
    const std::pair<Daemon::TestType, TestType> types[] = {
        {Daemon::QuickTest, TestType::Quick},
        {Daemon::TestUntilLow, TestType::UntilLow},
        {Daemon::TestWithDuration, TestType::WithDuration}};
    for (const auto& [daemon, type] : types) {
        const std::string name = Daemon::testTypeName(daemon);
        EXPECT_EQ(startedTestType("Start Battery Test: test-type=" + name + "; duration=300"), type)
            << name;
        EXPECT_EQ(startedTestType("Start Battery Test: test-type=" + name), type) << name;
    }
    for (const char* other :
         {"Start Battery Test: test-type=Unknown; duration=0",
          "Start Battery Test: test-type=QuickTests; duration=0",
          "Start Battery Test: test-type=; duration=0", " Start Battery Test: test-type=QuickTest",
          "operator logged in", ""}) {
        EXPECT_EQ(startedTestType(other), std::nullopt) << other;
    }
}

TEST(BatteryTestScheduleTest, ChangesThatLeaveARunnableSchedule) {
    struct Case {
        std::string what;
        qz::proto::BatteryTest before;
        ScheduleChange change;
        std::int32_t type, duration, recurrence, start;
        bool enabled;
    };
    const Case cases[] = {
        {"start moved", element(0, 0), {{}, {}, {}, 1950000000, {}}, 0, 0, 1, 1950000000, true},
        {"to a test with duration",
         element(0, 0),
         {TestType::WithDuration, {}, 600, {}, {}},
         2,
         600,
         1,
         1900000000,
         true},
        // Away from the test with duration, the duration goes with it.
        {"to a quick test",
         element(2, 600),
         {TestType::Quick, {}, {}, {}, {}},
         0,
         0,
         1,
         1900000000,
         true},
        {"new duration", element(2, 600), {{}, {}, 60, {}, {}}, 2, 60, 1, 1900000000, true},
        {"monthly",
         element(1, 0),
         {{}, Recurrence::Monthly, {}, {}, {}},
         1,
         0,
         2,
         1900000000,
         true},
        {"disabled", element(0, 0), {{}, {}, {}, {}, false}, 0, 0, 1, 1900000000, false},
        // An unknown recurrence stored by another writer is mended by giving one.
        {"recurrence mended",
         element(0, 0, 9),
         {{}, Recurrence::Once, {}, {}, {}},
         0,
         0,
         0,
         1900000000,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = c.before;
        applyScheduleChange(e, c.change);
        EXPECT_EQ(e.test_type().value(), c.type);
        EXPECT_EQ(e.duration().value(), c.duration);
        EXPECT_EQ(e.recurrence().value(), c.recurrence);
        EXPECT_EQ(e.start_time().value(), c.start);
        EXPECT_EQ(e.enable().value(), c.enabled);
        EXPECT_EQ(e.id().value(), 3);
        EXPECT_EQ(e.last_scheduled_time().value(), 1890000000);
    }
}

TEST(BatteryTestScheduleTest, ChangesThatWouldNotRunAreRefusedWhole) {
    struct Case {
        std::string what;
        qz::proto::BatteryTest before;
        ScheduleChange change;
        std::string why;
    };
    const Case cases[] = {
        {"duration without a duration",
         element(0, 0),
         {TestType::WithDuration, {}, {}, {}, {}},
         "needs --duration"},
        {"duration on a quick test", element(0, 0), {{}, {}, 300, {}, {}}, "takes no duration"},
        {"duration on until-low",
         element(2, 300),
         {TestType::UntilLow, {}, 300, {}, {}},
         "takes no duration"},
        {"unknown type stays", element(5, 0), {{}, {}, {}, {}, true}, "give --type"},
        {"unknown recurrence stays",
         element(0, 0, -1),
         {{}, {}, {}, 1950000000, {}},
         "give --recurrence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = c.before;
        try {
            applyScheduleChange(e, c.change);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            EXPECT_NE(std::string(error.what()).find(c.why), std::string::npos) << error.what();
        }
        EXPECT_EQ(e.SerializeAsString(), c.before.SerializeAsString());
    }
    // Start times: after now, within the settings' 32-bit times.
    EXPECT_NO_THROW(checkStart(1800000001, 1800000000));
    EXPECT_NO_THROW(checkStart(2147483647, 1800000000));
    EXPECT_THROW(checkStart(1800000000, 1800000000), InputError);
    EXPECT_THROW(checkStart(2147483648, 1800000000), InputError);
}

TEST(BatteryTestScheduleTest, SchedulesAreFoundByPositionOrId) {
    qz::proto::toolkitStruct record;
    ScheduleChange weekly{TestType::Quick, Recurrence::Weekly, {}, 1900000000, true};
    // The first schedule also brings the unused first element.
    EXPECT_EQ(addSchedule(record, weekly), 1);
    EXPECT_EQ(addSchedule(record, weekly), 2);
    EXPECT_EQ(record.schedule_service().battery_test_size(), 3);
    EXPECT_EQ(record.schedule_service().battery_test(2).id().value(), 2);
    record.mutable_schedule_service()->mutable_battery_test(1)->mutable_id()->set_value(40);
    EXPECT_EQ(addSchedule(record, weekly), 3);
    EXPECT_EQ(record.schedule_service().battery_test(3).id().value(), 41);
    EXPECT_THROW(addSchedule(record, {TestType::WithDuration, {}, {}, 1900000000, true}),
                 InputError);
    EXPECT_EQ(record.schedule_service().battery_test_size(), 4);

    EXPECT_EQ(findSchedule(record, parseScheduleRef("3")), 3);
    EXPECT_EQ(findSchedule(record, parseScheduleRef("id:40")), 1);
    EXPECT_THROW(findSchedule(record, parseScheduleRef("4")), InputError);
    EXPECT_THROW(findSchedule(record, parseScheduleRef("id:5")), InputError);
    for (const char* bad : {"0", "-1", "id:", "id:x", "#2", "", "1.0"}) {
        EXPECT_THROW(parseScheduleRef(bad), UsageError) << bad;
    }
    const auto views = schedulesOf(record);
    ASSERT_EQ(views.size(), 3U);
    EXPECT_EQ(views[0].position, 1);
    EXPECT_EQ(views[0].id, 40);
    EXPECT_EQ(views[2].recurrence, 1);
}

} // namespace
