// What the UPS MIB says of a snapshot of the store: each object's value, unit and rounding, the
// alarm rows, the last test, and the answers to get and get-next at the edges.
#include "cardsnmpd/MibView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cardsnmpd {
namespace {

constexpr const char* kBank = cardmodel::kPowerBankPath;
constexpr std::int64_t kNow = 1800000000;
constexpr std::uint32_t kUptime = 500000; // 5000 s

Oid at(std::initializer_list<std::uint32_t> object, std::uint32_t index) {
    Oid oid = upsOid(object);
    oid.push_back(index);
    return oid;
}

std::optional<MibValue> valueAt(const MibView& view, const Oid& oid) {
    const auto found = view.find(oid);
    return found == view.end() ? std::nullopt : std::optional<MibValue>(found->second);
}

const cardmodel::Alarm& alarm(const char* name) {
    return *cardmodel::findAlarm(name);
}

void raise(Snapshot& snapshot, const char* name, std::int64_t since) {
    const auto& each = alarm(name);
    snapshot.channels[{each.devicePath, each.statusChannel}] = {qz::CValue(true), since, {}};
}

// Instances of `object` in the view.
std::vector<MibView::value_type> under(const MibView& view,
                                       std::initializer_list<std::uint32_t> object) {
    const Oid prefix = upsOid(object);
    std::vector<MibView::value_type> found;
    for (const auto& entry : view) {
        if (entry.first.size() > prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), entry.first.begin())) {
            found.push_back(entry);
        }
    }
    return found;
}

TEST(MibViewTest, MeasuresInTheMibsUnitsAndRoundingOrLeftOut) {
    const std::string remaining = alarm("backup-time").measureChannel;
    const std::string charge = alarm("capacity").measureChannel;
    const std::string temperature = alarm("overheat").measureChannel;
    const std::string load = alarm("overload").measureChannel;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct Case {
        std::string device;
        std::string channel;
        qz::CValue value;
        std::initializer_list<std::uint32_t> object;
        std::uint32_t index;
        std::optional<std::int64_t> expected; // nullopt: no instance of the object at all
    } cases[] = {
        {kBank, remaining, qz::CValue(std::uint32_t{1800}), ups::kEstimatedMinutesRemaining, 0, 30},
        // Up: 30 min and 1 s is not yet 30 min, 30 s is not "0 minutes" (a depleted battery).
        {kBank, remaining, qz::CValue(std::uint32_t{1801}), ups::kEstimatedMinutesRemaining, 0, 31},
        {kBank, remaining, qz::CValue(std::uint32_t{30}), ups::kEstimatedMinutesRemaining, 0, 1},
        {kBank, remaining, qz::CValue(std::uint32_t{0}), ups::kEstimatedMinutesRemaining, 0, 0},
        {kBank, remaining, qz::CValue(true), ups::kEstimatedMinutesRemaining, 0, std::nullopt},
        {kBank, charge, qz::CValue(80.4f), ups::kEstimatedChargeRemaining, 0, 80},
        {kBank, charge, qz::CValue(80.5f), ups::kEstimatedChargeRemaining, 0, 81},
        {kBank, charge, qz::CValue(nan), ups::kEstimatedChargeRemaining, 0, std::nullopt},
        {kBank, charge, qz::CValue(3e9f), ups::kEstimatedChargeRemaining, 0, std::nullopt},
        {kBank, temperature, qz::CValue(-4.6f), ups::kBatteryTemperature, 0, -5},
        // The device's temperature is not the battery casing's.
        {"Environment", temperature, qz::CValue(25.0f), ups::kBatteryTemperature, 0, std::nullopt},
        {"Outputs/Outputs.1", load, qz::CValue(40.2f), ups::kOutputPercentLoad, 1, 40},
        {"Outputs/Outputs.12", load, qz::CValue(130.0f), ups::kOutputPercentLoad, 12, 130},
        {"Outputs/Outputs.0", load, qz::CValue(40.0f), ups::kOutputPercentLoad, 0, std::nullopt},
        {"Outputs/Outputs.01", load, qz::CValue(40.0f), ups::kOutputPercentLoad, 1, std::nullopt},
        {"Outputs/Outputs.x", load, qz::CValue(40.0f), ups::kOutputPercentLoad, 0, std::nullopt},
        {"Outputs/Outputs.99999999999", load, qz::CValue(4.0f), ups::kOutputPercentLoad, 0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device + ":" + c.channel);
        Snapshot snapshot;
        snapshot.now = kNow;
        snapshot.channels[{c.device, c.channel}] = {c.value, kNow, {}};
        const MibView view = viewOf(snapshot, kUptime);
        const auto found = under(view, c.object);
        if (!c.expected) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].first, at(c.object, c.index));
        EXPECT_EQ(found[0].second, (MibValue{MibValue::Integer, *c.expected, {}}));
    }
}

// A value that is there but that its object cannot serve leaves that object alone out of the view,
// with why; the other objects of the snapshot are served.
TEST(MibViewTest, AValueTheObjectCannotServeLeavesOnlyThatObjectOut) {
    const std::string remaining = alarm("backup-time").measureChannel;
    const std::string charge = alarm("capacity").measureChannel;
    const std::string temperature = alarm("overheat").measureChannel;
    const std::string load = alarm("overload").measureChannel;
    const struct Case {
        std::string device;
        std::string channel;
        Reading reading;
        Oid oid;
        std::string name;
        std::string why;
    } cases[] = {
        {kBank,
         charge,
         {qz::CValue(150.0f), kNow, {}},
         at(ups::kEstimatedChargeRemaining, 0),
         "upsEstimatedChargeRemaining.0",
         "150, out of its range (0 to 100)"},
        {kBank,
         charge,
         {qz::CValue(-5.0f), kNow, {}},
         at(ups::kEstimatedChargeRemaining, 0),
         "upsEstimatedChargeRemaining.0",
         "-5, out of its range (0 to 100)"},
        {kBank,
         charge,
         {qz::CValue(100.4f), kNow, {}},
         at(ups::kEstimatedChargeRemaining, 0),
         "upsEstimatedChargeRemaining.0",
         "100.4, out of its range (0 to 100)"},
        {kBank,
         charge,
         {qz::CValue(std::numeric_limits<float>::quiet_NaN()), kNow, {}},
         at(ups::kEstimatedChargeRemaining, 0),
         "upsEstimatedChargeRemaining.0",
         "nan, out of its range (0 to 100)"},
        {kBank,
         charge,
         {qz::CValue(), kNow, "value of kind float stored as text"},
         at(ups::kEstimatedChargeRemaining, 0),
         "upsEstimatedChargeRemaining.0",
         "value of kind float stored as text"},
        {kBank,
         remaining,
         {qz::CValue(), kNow, "value of kind uint32 out of its range: -60"},
         at(ups::kEstimatedMinutesRemaining, 0),
         "upsEstimatedMinutesRemaining.0",
         "value of kind uint32 out of its range: -60"},
        {kBank,
         remaining,
         {qz::CValue(true), kNow, {}},
         at(ups::kEstimatedMinutesRemaining, 0),
         "upsEstimatedMinutesRemaining.0",
         "a bool value, not a number"},
        {kBank,
         temperature,
         {qz::CValue(3e9f), kNow, {}},
         at(ups::kBatteryTemperature, 0),
         "upsBatteryTemperature.0",
         "3000000000, out of the object's range (-2147483648 to 2147483647)"},
        {kBank,
         temperature,
         {qz::CValue(-300.0f), kNow, {}},
         at(ups::kBatteryTemperature, 0),
         "upsBatteryTemperature.0",
         "-300, out of its range (at least -273.15)"},
        {"Outputs/Outputs.1",
         load,
         {qz::CValue(200.6f), kNow, {}},
         at(ups::kOutputPercentLoad, 1),
         "upsOutputPercentLoad.1",
         "201, out of the object's range (0 to 200)"},
        {"Outputs/Outputs.2",
         load,
         {qz::CValue(-5.0f), kNow, {}},
         at(ups::kOutputPercentLoad, 2),
         "upsOutputPercentLoad.2",
         "-5, out of its range (at least 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.why);
        Snapshot snapshot;
        snapshot.now = kNow;
        // Every object readable, then the case's channel over its own.
        snapshot.channels[{kBank, remaining}] = {qz::CValue(std::uint32_t{1800}), kNow, {}};
        snapshot.channels[{kBank, charge}] = {qz::CValue(80.0f), kNow, {}};
        snapshot.channels[{kBank, temperature}] = {qz::CValue(25.0f), kNow, {}};
        snapshot.channels[{"Outputs/Outputs.1", load}] = {qz::CValue(40.0f), kNow, {}};
        snapshot.channels[{"Outputs/Outputs.2", load}] = {qz::CValue(40.0f), kNow, {}};
        snapshot.channels[{c.device, c.channel}] = c.reading;
        LeftOut leftOut;
        const MibView view = viewOf(snapshot, kUptime, &leftOut);
        EXPECT_EQ(leftOut, (LeftOut{{c.name, c.why}}));
        EXPECT_EQ(view.count(c.oid), 0u);
        const Oid served[] = {at(ups::kEstimatedMinutesRemaining, 0),
                              at(ups::kEstimatedChargeRemaining, 0),
                              at(ups::kBatteryTemperature, 0), at(ups::kOutputPercentLoad, 1),
                              at(ups::kOutputPercentLoad, 2)};
        for (const Oid& oid : served) {
            EXPECT_EQ(view.count(oid), oid == c.oid ? 0u : 1u);
        }
        EXPECT_EQ(std::get<Missing>(get(view, c.oid)), Missing::NoSuchInstance);
    }
    // The edges of each range are served, and a channel without a value is no fault.
    Snapshot edges;
    edges.channels[{kBank, charge}] = {qz::CValue(100.0f), kNow, {}};
    edges.channels[{kBank, remaining}] = {qz::CValue(), kNow, {}};
    edges.channels[{"Outputs/Outputs.1", load}] = {qz::CValue(200.0f), kNow, {}};
    edges.channels[{"Outputs/Outputs.2", load}] = {qz::CValue(0.0f), kNow, {}};
    LeftOut none;
    const MibView view = viewOf(edges, kUptime, &none);
    EXPECT_EQ(none, LeftOut{});
    EXPECT_EQ(valueAt(view, at(ups::kEstimatedChargeRemaining, 0)),
              (MibValue{MibValue::Integer, 100, {}}));
    EXPECT_EQ(valueAt(view, at(ups::kOutputPercentLoad, 1)),
              (MibValue{MibValue::Integer, 200, {}}));
    EXPECT_EQ(valueAt(view, at(ups::kOutputPercentLoad, 2)), (MibValue{MibValue::Integer, 0, {}}));
}

TEST(MibViewTest, OutputLinesCountEveryLoadChannelEvenWithoutANumber) {
    Snapshot snapshot;
    const std::string load = alarm("overload").measureChannel;
    snapshot.channels[{"Outputs/Outputs.1", load}] = {qz::CValue(40.0f), kNow, {}};
    snapshot.channels[{"Outputs/Outputs.2", load}] = {qz::CValue(), kNow, {}};
    snapshot.channels[{"Outputs/Outputs.2", "PowerDistribution.Measure.Other"}] = {
        qz::CValue(1.0f), kNow, {}};
    const MibView view = viewOf(snapshot, kUptime);
    EXPECT_EQ(valueAt(view, at(ups::kOutputNumLines, 0)), (MibValue{MibValue::Integer, 2, {}}));
    EXPECT_EQ(under(view, ups::kOutputPercentLoad).size(), 1u);
}

TEST(MibViewTest, ActiveAlarmsAreRowsWithTheirWellKnownAlarmAndSince) {
    Snapshot snapshot;
    snapshot.now = kNow;
    raise(snapshot, "backup-time", kNow - 10);  // 10 s ago
    raise(snapshot, "capacity", kNow - 100000); // before the agent started
    raise(snapshot, "overload", kNow + 60);     // the clock set back since
    const auto& overheat = alarm("overheat");   // cleared: no row
    snapshot.channels[{overheat.devicePath, overheat.statusChannel}] = {
        qz::CValue(false), kNow, {}};
    const auto& replacement = alarm("replacement"); // not a boolean: no row
    snapshot.channels[{replacement.devicePath, replacement.statusChannel}] = {
        qz::CValue(std::int32_t{1}), kNow, {}};

    const MibView view = viewOf(snapshot, kUptime);
    EXPECT_EQ(valueAt(view, at(ups::kAlarmsPresent, 0)), (MibValue{MibValue::Gauge32, 3, {}}));
    const struct Row {
        std::uint32_t id;
        std::uint32_t wellKnown;
        std::int64_t since;
    } rows[] = {{1, 3, kUptime - 1000}, {2, 3, 0}, {5, 8, kUptime}};
    ASSERT_EQ(under(view, ups::kAlarmDescr).size(), 3u);
    ASSERT_EQ(under(view, ups::kAlarmTime).size(), 3u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(valueAt(view, at(ups::kAlarmDescr, row.id)),
                  (MibValue{MibValue::ObjectId, 0, at(ups::kWellKnownAlarms, row.wellKnown)}));
        EXPECT_EQ(valueAt(view, at(ups::kAlarmTime, row.id)),
                  (MibValue{MibValue::TimeTicks, row.since, {}}));
    }
    EXPECT_TRUE(under(view, ups::kAlarmId).empty()); // not-accessible: the index only
}

TEST(MibViewTest, TheLastTestStartedOrNoneInitiated) {
    const struct Case {
        std::optional<TestStart> last;
        std::optional<std::uint32_t> testId; // below upsWellKnownTests
        std::optional<std::int64_t> summary;
        std::optional<std::int64_t> startTime;
    } cases[] = {
        {std::nullopt, kNoTestsInitiated, kResultsNoTestsInitiated, std::nullopt},
        {TestStart{kNow - 30, "QuickTest"}, 4, std::nullopt, kUptime - 3000},
        {TestStart{kNow - 30, "TestUntilLow"}, 5, std::nullopt, kUptime - 3000},
        {TestStart{kNow - 30, "TestWithDuration"}, 3, std::nullopt, kUptime - 3000},
        {TestStart{kNow - 30, ""}, std::nullopt, std::nullopt, kUptime - 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last ? c.last->testType : "none");
        Snapshot snapshot;
        snapshot.now = kNow;
        snapshot.lastTest = c.last;
        const MibView view = viewOf(snapshot, kUptime);
        EXPECT_EQ(valueAt(view, at(ups::kTestId, 0)),
                  c.testId ? std::optional<MibValue>(MibValue{MibValue::ObjectId, 0,
                                                              at(ups::kWellKnownTests, *c.testId)})
                           : std::nullopt);
        EXPECT_EQ(valueAt(view, at(ups::kTestResultsSummary, 0)),
                  c.summary ? std::optional<MibValue>(MibValue{MibValue::Integer, *c.summary, {}})
                            : std::nullopt);
        EXPECT_EQ(valueAt(view, at(ups::kTestStartTime, 0)),
                  c.startTime
                      ? std::optional<MibValue>(MibValue{MibValue::TimeTicks, *c.startTime, {}})
                      : std::nullopt);
    }
}

TEST(MibViewTest, GetAndGetNextAtTheEdges) {
    Snapshot snapshot;
    snapshot.now = kNow;
    snapshot.channels[{kBank, alarm("capacity").measureChannel}] = {qz::CValue(80.0f), kNow, {}};
    const MibView view = viewOf(snapshot, kUptime);
    const Oid charge = at(ups::kEstimatedChargeRemaining, 0);

    using Missing = cardsnmpd::Missing;
    const struct GetCase {
        Oid oid;
        std::optional<Missing> missing;
    } gets[] = {
        {charge, std::nullopt},
        {at(ups::kEstimatedChargeRemaining, 1), Missing::NoSuchInstance},
        {upsOid(ups::kEstimatedChargeRemaining), Missing::NoSuchObject}, // the object, no instance
        {at(ups::kEstimatedMinutesRemaining, 0), Missing::NoSuchInstance}, // served, not there now
        {at(ups::kAlarmDescr, 9), Missing::NoSuchInstance},
        {at({1, 2, 5}, 0), Missing::NoSuchObject}, // upsBatteryVoltage: not the card's
        {upsMib(), Missing::NoSuchObject},
    };
    for (const auto& c : gets) {
        const GetAnswer answer = get(view, c.oid);
        if (c.missing) {
            ASSERT_TRUE(std::holds_alternative<Missing>(answer));
            EXPECT_EQ(std::get<Missing>(answer), *c.missing);
        } else {
            EXPECT_TRUE(std::holds_alternative<MibValue>(answer));
        }
    }

    EXPECT_EQ(next(view, upsMib(), false)->first, charge);
    EXPECT_EQ(next(view, Oid{1, 3}, false)->first, charge); // before the subtree
    EXPECT_EQ(next(view, charge, true)->first, charge);
    EXPECT_NE(next(view, charge, false)->first, charge);
    EXPECT_EQ(next(view, view.rbegin()->first, false), nullptr); // past the end
    EXPECT_EQ(next(view, Oid{1, 3, 6, 1, 2, 1, 34}, false), nullptr);
}

TEST(MibViewTest, TimeStampsBeyondTwoToTheThirtyFirstTicks) {
    // 347 days up: more than a 32-bit long holds, as TimeTicks may.
    const std::uint32_t uptime = 3000000000u;
    Snapshot snapshot;
    snapshot.now = kNow;
    raise(snapshot, "overheat", kNow - 10);
    snapshot.lastTest = TestStart{kNow - 20, "QuickTest"};
    const MibView view = viewOf(snapshot, uptime);
    EXPECT_EQ(valueAt(view, at(ups::kAlarmTime, 4)),
              (MibValue{MibValue::TimeTicks, 2999999000, {}}));
    EXPECT_EQ(valueAt(view, at(ups::kTestStartTime, 0)),
              (MibValue{MibValue::TimeTicks, 2999998000, {}}));
}

TEST(MibViewTest, TimeStampsOnTheAgentsUpTime) {
    const struct Case {
        std::int64_t eventTime;
        std::uint32_t expected;
    } cases[] = {
        {kNow, kUptime},
        {kNow - 1, kUptime - 100},
        {kNow - 5000, 0},     // at the start
        {kNow - 5001, 0},     // before it
        {kNow + 10, kUptime}, // after now: a clock set back
        {0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeStampOf(c.eventTime, kNow, kUptime), c.expected) << c.eventTime;
    }
}

} // namespace
} // namespace cardsnmpd
