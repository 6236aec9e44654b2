// settings export and import: what goes from one card to another, and what stays each card's.
#include "cardforms/SettingsExport.h"
#include "cardforms/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cardforms::SettingsRecords;
using qz::proto::toolkitStruct;

const std::string kMisc = "KIV_POWER_MISC";
const std::string kSchedules = "KIV_SCHEDULE_SERVICE";

toolkitStruct misc(std::int32_t overheat, std::int32_t installed, std::int32_t lifetime) {
    toolkitStruct record;
    auto* power = record.mutable_power_misc();
    power->mutable_device_overheated()->mutable_enable()->set_value(true);
    power->mutable_device_overheated()->mutable_threshold()->set_value(overheat);
    power->mutable_battery_lcm()->mutable_enable()->set_value(true);
    power->mutable_battery_lcm()->mutable_installation_date()->set_value(installed);
    power->mutable_battery_lcm()->mutable_lifetime_months()->set_value(lifetime);
    return record;
}

toolkitStruct schedules(std::initializer_list<std::pair<std::int32_t, std::int32_t>> idAndLast) {
    toolkitStruct record;
    for (const auto& [id, last] : idAndLast) {
        auto* test = record.mutable_schedule_service()->add_battery_test();
        test->mutable_id()->set_value(id);
        test->mutable_start_time()->set_value(1900000000 + id);
        test->mutable_last_scheduled_time()->set_value(last);
    }
    return record;
}

TEST(SettingsExportTest, TheExportLeavesOutWhatBelongsToTheCard) {
    const SettingsRecords records = {{kMisc, misc(5550, 1704067200, 48)},
                                     {kSchedules, schedules({{1, 1800000000}, {2, 0}})}};
    const SettingsRecords read = cardforms::readExport(cardforms::exportJson(records));
    ASSERT_EQ(read.size(), 2U);
    const auto& power = read.at(kMisc).power_misc();
    EXPECT_EQ(power.device_overheated().threshold().value(), 5550);
    EXPECT_TRUE(power.battery_lcm().enable().value());
    EXPECT_FALSE(power.battery_lcm().has_installation_date());
    EXPECT_FALSE(power.battery_lcm().has_lifetime_months());
    ASSERT_EQ(read.at(kSchedules).schedule_service().battery_test_size(), 2);
    for (const auto& test : read.at(kSchedules).schedule_service().battery_test()) {
        EXPECT_FALSE(test.has_last_scheduled_time());
        EXPECT_EQ(test.start_time().value(), 1900000000 + test.id().value());
    }
    const std::string text = cardforms::exportJson(records);
    EXPECT_EQ(text.find("installation_date"), std::string::npos) << text;
    EXPECT_EQ(text.find("last_scheduled_time"), std::string::npos) << text;
}

TEST(SettingsExportTest, TheImportKeepsWhatBelongsToThisCard) {
    const toolkitStruct here = misc(4500, 1600000000, 60);
    const toolkitStruct there = cardforms::exportedPart(kMisc, misc(5550, 1704067200, 48));
    const auto power = cardforms::importedRecord(kMisc, here, there).power_misc();
    EXPECT_EQ(power.device_overheated().threshold().value(), 5550);
    EXPECT_EQ(power.battery_lcm().installation_date().value(), 1600000000);
    EXPECT_EQ(power.battery_lcm().lifetime_months().value(), 60);
    // A card that has never set its battery's life gets none from the import either.
    const auto bare = cardforms::importedRecord(kMisc, toolkitStruct(), there).power_misc();
    EXPECT_FALSE(bare.battery_lcm().has_installation_date());
    EXPECT_FALSE(bare.battery_lcm().has_lifetime_months());

    // A schedule of an id this card has keeps its last start here; another has none.
    const auto tests = cardforms::importedRecord(kSchedules, schedules({{1, 1700000000}, {3, 5}}),
                                                 schedules({{1, 1800000000}, {2, 1800000000}}))
                           .schedule_service()
                           .battery_test();
    ASSERT_EQ(tests.size(), 2);
    EXPECT_EQ(tests[0].last_scheduled_time().value(), 1700000000);
    EXPECT_FALSE(tests[1].has_last_scheduled_time());
}

TEST(SettingsExportTest, ADocumentThatIsNoExportIsRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "not a settings export"},
        {"[]", "not a settings export (expected \"format\": \"powercard-settings 1\")"},
        {R"({"format": "powercard-settings 2", "records": {}})", "not a settings export"},
        {R"({"format": "powercard-settings 1"})", "settings export without \"records\""},
        {R"({"format": "powercard-settings 1", "records": {"KIV_OTHER": {}}})",
         "settings export: record \"KIV_OTHER\" is none that an export carries"},
        {R"({"format": "powercard-settings 1", "records": {"KIV_POWER_MISC": {"x": 1}}})",
         "settings export: record KIV_POWER_MISC: "},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            cardforms::readExport(text);
            ADD_FAILURE() << "taken";
        } catch (const cardforms::InputError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0U) << error.what();
        }
    }
}

} // namespace
