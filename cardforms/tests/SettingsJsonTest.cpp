#include "cardforms/SettingsJson.h"
#include "cardforms/Errors.h"
#include "qz/reflect/messages.pb.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using cardforms::settingsFromBytes;
using cardforms::settingsFromJson;
using cardforms::settingsToJson;

TEST(SettingsJsonTest, PrintedRecordReadsBackToTheSameBytes) {
    qz::proto::toolkitStruct record;
    auto* misc = record.mutable_power_misc();
    misc->mutable_device_overheated()->mutable_enable()->set_value(true);
    misc->mutable_device_overheated()->mutable_threshold()->set_value(4500);
    misc->mutable_battery_time_low()->mutable_threshold()->set_value(0); // present but zero
    auto* list = record.mutable_schedule_service();
    list->add_battery_test();
    list->add_battery_test()->mutable_start_time()->set_value(-1);
    misc->mutable_device_overload()->mutable_threshold()->set_min(-5); // a limit someone set

    const std::string json = settingsToJson(record);
    EXPECT_NE(json.find("\"device_overheated\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"value\": 0"), std::string::npos) << json;
    // Indented by two as every other command's JSON; zero limits left out, others kept.
    EXPECT_NE(json.find("\n  \"power_misc\": {\n    \"device_overheated\""), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"min\": -5,\n"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"min\": 0"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"max\": 0"), std::string::npos) << json;
    EXPECT_EQ(settingsFromJson(json).SerializeAsString(), record.SerializeAsString());
}

TEST(SettingsJsonTest, AcceptsBothFieldNameForms) {
    const auto a =
        settingsFromJson(R"({"power_misc":{"battery_cap_low":{"threshold":{"value":20}}}})");
    const auto b =
        settingsFromJson(R"({"powerMisc":{"batteryCapLow":{"threshold":{"value":20}}}})");
    EXPECT_EQ(a.power_misc().battery_cap_low().threshold().value(), 20);
    EXPECT_EQ(a.SerializeAsString(), b.SerializeAsString());
}

TEST(SettingsJsonTest, RefusesWhatIsNotARecord) {
    const std::string cases[] = {
        "",
        "[]",
        R"({"power_misc":{"device_overheat":{}}})", // a misspelt field is not ignored
        R"({"power_misc":{"device_overload":{"threshold":{"value":"high"}}}})",
        R"({"power_misc":{"device_overload":{"threshold":{"value":2147483648}}}})",
        R"({"power_misc":)",
    };
    for (const auto& json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(settingsFromJson(json), cardforms::InputError);
    }
}

// Each of these protobuf's reader would take, bending or dropping part of it.
TEST(SettingsJsonTest, RefusesWhatProtobufWouldBendNamingWhere) {
    struct Case {
        const char* json;
        const char* message; // after "invalid settings JSON: "
    };
    const Case cases[] = {
        // Shapes
        {R"({"schedule_service":{"battery_test":[[[]]]}})",
         "schedule_service.battery_test[0]: an array inside an array"},
        {R"({"schedule_service":{"battery_test":[{},[{"id":{"value":1}}]]}})",
         "schedule_service.battery_test[1]: an array inside an array"},
        {R"({"schedule_service":{"battery_test":{}}})",
         "schedule_service.battery_test: expected an array, got an object"},
        {R"({"schedule_service":{"battery_test":[null]}})",
         "schedule_service.battery_test[0]: expected an object, got null"},
        {R"({"power_misc":[{}]})", "power_misc: expected an object, got an array"},
        {R"({"power_misc":{"device_overload":{"threshold":{"value":[80]}}}})",
         "power_misc.device_overload.threshold.value: expected an integer from -2147483648 to "
         "2147483647, got an array"},
        {"null", "expected an object, got null"},
        // Types
        {R"({"power_misc":{"battery_lcm":{"enable":{"value":"true"}}}})",
         R"(power_misc.battery_lcm.enable.value: expected true or false, got the string "true")"},
        {R"({"power_misc":{"battery_lcm":{"enable":{"value":1}}}})",
         "power_misc.battery_lcm.enable.value: expected true or false, got 1"},
        {R"({"schedule_service":{"battery_test":[{"start_time":{"value":"1893981600"}}]}})",
         "schedule_service.battery_test[0].start_time.value: expected an integer from -2147483648 "
         R"(to 2147483647, got the string "1893981600")"},
        {R"({"power_misc":{"device_overload":{"threshold":{"value":80.5}}}})",
         "power_misc.device_overload.threshold.value: expected an integer from -2147483648 to "
         "2147483647, got 80.5"},
        {R"({"power_misc":{"device_overload":{"threshold":{"value":80.0}}}})",
         "power_misc.device_overload.threshold.value: expected an integer from -2147483648 to "
         "2147483647, got 80.0"},
        {R"({"power_misc":{"device_overload":{"threshold":{"min":-2147483649}}}})",
         "power_misc.device_overload.threshold.min: expected an integer from -2147483648 to "
         "2147483647, got -2147483649"},
        {R"({"power_misc":{"device_overload":{"threshold":{"max":18446744073709551616}}}})",
         "power_misc.device_overload.threshold.max: expected an integer from -2147483648 to "
         "2147483647, got 1.8446744073709552e+19"},
        {R"({"power_misc":{"device_overload":{"threshold":{"value":1e400}}}})",
         "number overflow parsing '1e400'"},
        // Names
        {R"({"power_misc":{"overheat":{}}})",
         "power_misc.overheat: unknown field (PowerMiscSettings has battery_lcm, "
         "device_overheated, device_overload, battery_time_low, battery_cap_low)"},
        {R"({"power misc":{}})",
         R"(["power misc"]: unknown field (toolkitStruct has power_misc, schedule_service))"},
        {R"({"power_misc":{},"powerMisc":{}})", "powerMisc: the field power_misc is given twice"},
        // Duplicate keys, found while parsing: wherever they are, whatever else is wrong
        {R"({"power_misc":{"device_overload":{"threshold":{"value":80,"value":90}}}})",
         "power_misc.device_overload.threshold.value: the key appears twice in one object"},
        {R"({"power_misc":{},"power\u005fmisc":{}})",
         "power_misc: the key appears twice in one object"},
        {R"({"schedule_service":{"battery_test":[[1,[2]],3,{"id":{},"id":{}}]}})",
         "schedule_service.battery_test[2].id: the key appears twice in one object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            settingsFromJson(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const cardforms::InputError& error) {
            EXPECT_EQ(error.what(), "invalid settings JSON: " + std::string(c.message));
        }
    }
}

// A list too long for the record it would go into is refused where it overflows, without reading
// on: each element takes at least 2 wire bytes, and a KIV_SCHEDULE_SERVICE record holds at most
// 1000 schedules after element 0.
TEST(SettingsJsonTest, AListThatCannotFitIsRefusedWhereItOverflows) {
    const auto list = [](std::size_t elements) {
        std::string json = R"({"schedule_service":{"battery_test":[)";
        for (std::size_t i = 0; i < elements; ++i) {
            json += i == 0 ? "{}" : ",{}";
        }
        return json + "]}}";
    };
    const std::string bytes = "schedule_service.battery_test: more than 131072 elements: each "
                              "takes at least 2 of the 262144 bytes (256 KiB) a settings record "
                              "may hold";
    const std::string schedules = "schedule_service.battery_test: more than 1001 elements: a "
                                  "KIV_SCHEDULE_SERVICE record holds at most 1000 battery-test "
                                  "schedules after element 0";
    struct Case {
        std::string key;
        std::size_t elements;
        std::string message; // after "invalid settings JSON: "; empty: read
    };
    const Case cases[] = {
        {"OTHER", 131072 + 1, bytes},
        {"OTHER", 2000000, bytes},
        {"KIV_SCHEDULE_SERVICE", 1001, ""},
        {"KIV_SCHEDULE_SERVICE", 1002, schedules},
        {"KIV_SCHEDULE_SERVICE", 2000000, schedules},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + std::to_string(c.elements));
        try {
            const auto record = settingsFromJson(list(c.elements), c.key);
            EXPECT_EQ(c.message, "") << "read";
            EXPECT_EQ(record.schedule_service().battery_test_size(), c.elements);
        } catch (const cardforms::InputError& error) {
            EXPECT_EQ(error.what(), "invalid settings JSON: " + c.message);
        }
    }
}

TEST(SettingsJsonTest, AcceptsNullAsLeftOutAndTheWholeIntegerRange) {
    struct Case {
        const char* json;
        const char* record; // protobuf text format
    };
    const Case cases[] = {
        {R"({"power_misc":null,"schedule_service":{"battery_test":null}})", "schedule_service {}"},
        {R"({"power_misc":{"device_overload":{"enable":{"value":false},)"
         R"("threshold":{"min":-2147483648,"max":null,"value":2147483647}}}})",
         "power_misc { device_overload { enable {} threshold { min: -2147483648 value: 2147483647 "
         "} } }"},
        {R"({"scheduleService":{"batteryTest":[{},{"startTime":{"value":-1}}]}})",
         "schedule_service { battery_test {} battery_test { start_time { value: -1 } } }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        qz::reflect::toolkitStruct expected;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.record, &expected));
        EXPECT_EQ(settingsFromJson(c.json).SerializeAsString(), expected.SerializeAsString());
    }
}

TEST(SettingsJsonTest, WireBytesMustParse) {
    qz::proto::toolkitStruct record;
    record.mutable_power_misc()->mutable_device_overload()->mutable_threshold()->set_value(80);
    const std::string bytes = record.SerializeAsString();
    EXPECT_EQ(settingsFromBytes(bytes).SerializeAsString(), bytes);
    EXPECT_EQ(settingsFromBytes("").ByteSizeLong(), 0U);
    EXPECT_THROW(settingsFromBytes(bytes.substr(0, bytes.size() - 1)), cardforms::InputError);
    EXPECT_THROW(settingsFromBytes("\xff\xff\xff"), cardforms::InputError);
}

} // namespace
