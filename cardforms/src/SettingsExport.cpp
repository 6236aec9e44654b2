#include "cardforms/SettingsExport.h"

#include "cardforms/Errors.h"
#include "cardforms/SettingsJson.h"
#include "cardforms/SettingsLimits.h"
#include "cardmodel/Alarms.h"

#include <nlohmann/json.hpp>

namespace cardforms {
namespace {

using Json = nlohmann::ordered_json;

// The keys an export carries, in its order.
const std::string kExportedKeys[] = {cardmodel::kPowerMiscKey, kScheduleServiceKey};

bool exported(const std::string& key) {
    for (const std::string& known : kExportedKeys) {
        if (key == known) {
            return true;
        }
    }
    return false;
}

} // namespace

qz::proto::toolkitStruct exportedPart(const std::string& key, qz::proto::toolkitStruct record) {
    if (key == cardmodel::kPowerMiscKey) {
        record.clear_schedule_service();
        if (record.has_power_misc() && record.power_misc().has_battery_lcm()) {
            auto* lcm = record.mutable_power_misc()->mutable_battery_lcm();
            lcm->clear_installation_date();
            lcm->clear_lifetime_months();
        }
    } else if (key == kScheduleServiceKey) {
        record.clear_power_misc();
        if (record.has_schedule_service()) {
            for (auto& test : *record.mutable_schedule_service()->mutable_battery_test()) {
                test.clear_last_scheduled_time();
            }
        }
    }
    return record;
}

qz::proto::toolkitStruct importedRecord(const std::string& key,
                                        const qz::proto::toolkitStruct& current,
                                        const qz::proto::toolkitStruct& imported) {
    qz::proto::toolkitStruct record = exportedPart(key, imported);
    if (key == cardmodel::kPowerMiscKey) {
        const auto& lcm = current.power_misc().battery_lcm();
        if (lcm.has_installation_date() || lcm.has_lifetime_months()) {
            auto* target = record.mutable_power_misc()->mutable_battery_lcm();
            if (lcm.has_installation_date()) {
                *target->mutable_installation_date() = lcm.installation_date();
            }
            if (lcm.has_lifetime_months()) {
                *target->mutable_lifetime_months() = lcm.lifetime_months();
            }
        }
    } else if (key == kScheduleServiceKey && record.has_schedule_service()) {
        for (auto& test : *record.mutable_schedule_service()->mutable_battery_test()) {
            for (const auto& mine : current.schedule_service().battery_test()) {
                if (mine.id().value() == test.id().value() && mine.has_last_scheduled_time()) {
                    *test.mutable_last_scheduled_time() = mine.last_scheduled_time();
                }
            }
        }
    }
    return record;
}

std::string exportJson(const SettingsRecords& records) {
    Json document = {{"format", kSettingsExportFormat}, {"records", Json::object()}};
    for (const std::string& key : kExportedKeys) {
        const auto record = records.find(key);
        if (record != records.end()) {
            document["records"][key] =
                Json::parse(settingsToJson(exportedPart(key, record->second)));
        }
    }
    return document.dump(2);
}

SettingsRecords readExport(const std::string& text) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& error) {
        throw InputError(std::string("not a settings export: ") + error.what());
    }
    if (!document.is_object() || !document.contains("format") ||
        document["format"] != kSettingsExportFormat) {
        throw InputError(std::string("not a settings export (expected \"format\": \"") +
                         kSettingsExportFormat + "\")");
    }
    if (!document.contains("records") || !document["records"].is_object()) {
        throw InputError("settings export without \"records\"");
    }
    SettingsRecords records;
    for (const auto& [key, value] : document["records"].items()) {
        if (!exported(key)) {
            throw InputError("settings export: record " + quoteInput(key) +
                             " is none that an export carries (" + cardmodel::kPowerMiscKey + ", " +
                             kScheduleServiceKey + ")");
        }
        try {
            const auto record = settingsFromJson(value.dump(), key);
            checkSettingsLimits(key, record, record.ByteSizeLong());
            records[key] = record;
        } catch (const InputError& error) {
            throw InputError("settings export: record " + key + ": " + error.what());
        }
    }
    return records;
}

} // namespace cardforms
