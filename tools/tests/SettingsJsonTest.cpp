#include "SettingsJson.h"
#include "Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cdsctl::settingsFromBytes;
using cdsctl::settingsFromJson;
using cdsctl::settingsToJson;

TEST(SettingsJsonTest, PrintedRecordReadsBackToTheSameBytes) {
    qz::proto::toolkitStruct record;
    auto* misc = record.mutable_power_misc();
    misc->mutable_device_overheated()->mutable_enable()->set_value(true);
    misc->mutable_device_overheated()->mutable_threshold()->set_value(4500);
    misc->mutable_battery_time_low()->mutable_threshold()->set_value(0); // present but zero
    auto* list = record.mutable_schedule_service();
    list->add_battery_test();
    list->add_battery_test()->mutable_start_time()->set_value(-1);

    const std::string json = settingsToJson(record);
    EXPECT_NE(json.find("\"device_overheated\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"value\": 0"), std::string::npos) << json;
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
        EXPECT_THROW(settingsFromJson(json), cdsctl::InputError);
    }
}

TEST(SettingsJsonTest, WireBytesMustParse) {
    qz::proto::toolkitStruct record;
    record.mutable_power_misc()->mutable_device_overload()->mutable_threshold()->set_value(80);
    const std::string bytes = record.SerializeAsString();
    EXPECT_EQ(settingsFromBytes(bytes).SerializeAsString(), bytes);
    EXPECT_EQ(settingsFromBytes("").ByteSizeLong(), 0U);
    EXPECT_THROW(settingsFromBytes(bytes.substr(0, bytes.size() - 1)), cdsctl::InputError);
    EXPECT_THROW(settingsFromBytes("\xff\xff\xff"), cdsctl::InputError);
}

} // namespace
