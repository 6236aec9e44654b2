#include "cdsctl/store/Fixture.h"
#include "cdsctl/Errors.h"
#include "cdsctl/store/InputFile.h"
#include "testsupport/StoreRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cdsctl::checkFixtureAgainst;
using cdsctl::parseFixture;
using testsupport::deviceInfo;

std::string example(const std::string& name) {
    return cdsctl::readInput(std::string(CDSCTL_EXAMPLES_DIR) + "/" + name);
}

std::string errorOf(const std::string& json) {
    try {
        parseFixture(json);
    } catch (const cdsctl::InputError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(FixtureTest, ExampleDeviceHoldsTheSimulatedDevice) {
    const auto fixture = parseFixture(example("device.json"));
    ASSERT_EQ(fixture.devices.size(), 3U);
    const auto& root = fixture.devices[2];
    EXPECT_EQ(root.id, 20U);
    ASSERT_EQ(root.children.size(), 3U);
    const auto& bank = root.children[0].children.at(0);
    EXPECT_EQ(bank.name, "BackupSystem.PowerBank");
    EXPECT_FALSE(bank.id.has_value());
    ASSERT_EQ(bank.channels.size(), 5U);
    EXPECT_EQ(bank.channels[0].first, "PowerDistribution.Measure.RemainingTime");
    EXPECT_EQ(bank.channels[0].second, qz::CValue(std::uint32_t{1800}));
    EXPECT_EQ(fixture.devices[1].channels.at(0).second, qz::CValue(std::uint32_t{15}));
    EXPECT_TRUE(fixture.settings.empty());
}

TEST(FixtureTest, ExampleSettingsEnableEveryAlarmAndHoldOneWeeklyTest) {
    const auto fixture = parseFixture(example("settings.json"));
    EXPECT_TRUE(fixture.devices.empty());
    ASSERT_EQ(fixture.settings.size(), 2U);
    const auto& misc = fixture.settings[0].second.power_misc();
    EXPECT_EQ(fixture.settings[0].first, "KIV_POWER_MISC");
    EXPECT_TRUE(misc.battery_lcm().enable().value());
    EXPECT_TRUE(misc.device_overheated().enable().value());
    EXPECT_TRUE(misc.device_overload().enable().value());
    EXPECT_TRUE(misc.battery_time_low().enable().value());
    EXPECT_TRUE(misc.battery_cap_low().enable().value());
    EXPECT_EQ(misc.device_overheated().threshold().value(), 4500);
    const auto& tests = fixture.settings[1].second.schedule_service().battery_test();
    EXPECT_EQ(fixture.settings[1].first, "KIV_SCHEDULE_SERVICE");
    ASSERT_EQ(tests.size(), 2); // element 0 is never read
    EXPECT_TRUE(tests[1].enable().value());
    EXPECT_EQ(tests[1].recurrence().value(), 1);
    EXPECT_EQ(tests[1].test_type().value(), 0);
}

TEST(FixtureTest, NamesThePlaceOfTheFirstFault) {
    struct Case {
        std::string json;
        std::string error;
    };
    const Case cases[] = {
        {R"({"devices":[)", "invalid JSON: "},
        {R"(55E5555)", "invalid JSON: "}, // a number beyond a double
        {R"({"devices":[{"name":"R","channels":{"T":{"int32":1},"T":{"int32":2}}}]})",
         "invalid JSON: devices[0].channels.T: the key appears twice in one object"},
        {R"([])", "fixture: expected an object"},
        {R"({"device":[]})", "fixture.device: unknown member"},
        {R"({"devices":{}})", "devices: expected an array"},
        {R"({"devices":[{"id":20}]})", "devices[0].name: a device needs a name"},
        {R"({"devices":[{"name":""}]})", "devices[0].name: empty device name"},
        {R"({"devices":[{"name":"a/b"}]})", "devices[0].name: a device name cannot hold"},
        {R"({"devices":[{"name":"R","colour":1}]})", "devices[0].colour: unknown member"},
        {R"({"devices":[{"id":0,"name":"R"}]})", "devices[0].id: expected a positive integer"},
        {R"({"devices":[{"id":-2,"name":"R"}]})", "devices[0].id: expected a positive integer"},
        {R"({"devices":[{"id":"2","name":"R"}]})", "devices[0].id: expected a positive integer"},
        {R"({"devices":[{"id":2,"name":"A"},{"id":2,"name":"B"}]})",
         "devices[1].id: device id 2 is given twice"},
        {R"({"devices":[{"name":"A"},{"name":"A"}]})",
         "devices[1]: top-level device \"A\" is given twice"},
        {R"({"devices":[{"id":20,"name":"R","children":[{"name":"E"},{"name":"E"}]}]})",
         "devices[0].children[1]: device \"E\" is given twice below \"R\""},
        {R"({"devices":[{"name":"R","children":[{"id":21,"name":"E"}]}]})",
         "devices[0].children[0].id: a device with a fixed id needs fixed ids on its parents"},
        {R"({"devices":[{"name":"R","children":{}}]})", "devices[0].children: expected an array"},
        {R"({"devices":[{"name":"R","channels":[]}]})", "devices[0].channels: expected an object"},
        {R"({"devices":[{"name":"R","channels":{"T":{"float":"hot"}}}]})",
         "devices[0].channels.T: invalid float value \"hot\""},
        {R"({"devices":[{"name":"R","channels":{"T":25.0}}]})",
         "devices[0].channels.T: a channel value must be an object"},
        {R"({"settings":{"K":[]}})", "settings.K: expected an object"},
        {R"({"settings":{"K":{"power_misc":{"enable":1}}}})", "settings.K: invalid settings JSON"},
        {R"({"settings":{"":{}}})", "settings: empty settings key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(errorOf(c.json).rfind(c.error, 0), 0U) << errorOf(c.json);
    }
}

TEST(FixtureTest, ChecksFixedIdsAgainstTheStore) {
    const std::vector<cdsapi::DeviceInfo> existing = {
        deviceInfo(1, cdsapi::kNoParent, "Card"), deviceInfo(20, cdsapi::kNoParent, "Root"),
        deviceInfo(21, 20, "Environment"), deviceInfo(30, cdsapi::kNoParent, "Spare")};
    struct Case {
        std::string json;
        bool fits;
    };
    const Case cases[] = {
        {R"({"devices":[{"id":1,"name":"Card"},{"id":2,"name":"PowerDistribution"}]})", true},
        {R"({"devices":[{"id":20,"name":"Root","children":[{"id":21,"name":"Environment"}]}]})",
         true},
        {R"({"devices":[{"name":"Spare","children":[{"name":"New"}]}]})", true},
        {R"({"devices":[{"id":1,"name":"PowerDistribution"}]})", false}, // id taken by another
        {R"({"devices":[{"id":5,"name":"Card"}]})", false},              // name has another id
        {R"({"devices":[{"id":21,"name":"Environment"}]})", false},      // at another place
        {R"({"devices":[{"id":20,"name":"Root","children":[{"id":30,"name":"Spare"}]}]})", false},
        {R"({"devices":[{"id":40,"name":"New","children":[{"id":21,"name":"Environment"}]}]})",
         false}, // below a device that does not exist yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto fixture = parseFixture(c.json);
        if (c.fits) {
            EXPECT_NO_THROW(checkFixtureAgainst(fixture, existing));
        } else {
            EXPECT_THROW(checkFixtureAgainst(fixture, existing), cdsctl::InputError);
        }
    }
}

} // namespace
