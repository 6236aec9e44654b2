#include "cardforms/WatchEvent.h"

#include "cardforms/AlarmLog.h"
#include "cardforms/SettingsFieldText.h"
#include "cardforms/SettingsJson.h"
#include "cardforms/TimeText.h"
#include "cardforms/ValueText.h"

#include "cardforms/Errors.h"
#include "cardmodel/Alarms.h"
#include "cardmodel/ReplacementDate.h"

#include <optional>

namespace cardforms {
namespace {

using Kind = StoreChange::Kind;

Json eventStart(const char* event, std::int64_t now) {
    Json json = {{"event", event}};
    putTime(json, "time", now);
    return json;
}

const char* changeName(Kind kind) {
    switch (kind) {
    case Kind::DeviceCreated:
    case Kind::ChannelCreated:
    case Kind::SettingsCreated:
        return "created";
    case Kind::DeviceRemoved:
    case Kind::ChannelRemoved:
    case Kind::SettingsRemoved:
        return "removed";
    case Kind::ChannelChanged:
    case Kind::SettingsChanged:
    case Kind::AlarmFlag:
        break;
    }
    return "changed";
}

// Values of different kinds may print alike (5 and 5): then the kinds are shown too.
std::string valueChange(const qz::CValue& before, const qz::CValue& after) {
    if (before.kind() == after.kind()) {
        return formatValue(before) + " -> " + formatValue(after);
    }
    return formatValue(before) + " (" + qz::CValue::kindName(before.kind()) + ") -> " +
           formatValue(after) + " (" + qz::CValue::kindName(after.kind()) + ")";
}

Json optionalValue(const qz::CValue& value, bool present) {
    return present ? valueJson(value) : Json(nullptr);
}

Json optionalText(const qz::CValue& value, bool present) {
    return present ? Json(formatValue(value)) : Json(nullptr);
}

WatchEvent channelEvent(const StoreChange& change, std::int64_t now) {
    const std::string ref = "channel " + change.device + ":" + change.channel;
    const bool hasOld = change.kind != Kind::ChannelCreated;
    const bool hasNew = change.kind != Kind::ChannelRemoved;
    Json json = eventStart("channel", now);
    json["device"] = change.device;
    json["channel"] = change.channel;
    json["change"] = changeName(change.kind);
    json["kind"] = qz::CValue::kindName(hasNew ? change.after.kind() : change.before.kind());
    json["old"] = optionalValue(change.before, hasOld);
    json["new"] = optionalValue(change.after, hasNew);
    json["old_text"] = optionalText(change.before, hasOld);
    json["new_text"] = optionalText(change.after, hasNew);
    std::string text = ref + " removed";
    if (change.kind == Kind::ChannelCreated) {
        text = ref + " created: " + formatValue(change.after);
    } else if (change.kind == Kind::ChannelChanged) {
        text = ref + " " + valueChange(change.before, change.after);
    }
    return {text, json};
}

// A channel's new value said as what it means: an alarm raised or cleared, the replacement date.
std::optional<WatchEvent> meaningOf(const StoreChange& change, std::int64_t now) {
    if (change.kind != Kind::ChannelCreated && change.kind != Kind::ChannelChanged) {
        return std::nullopt;
    }
    if (const cardmodel::Alarm* alarm = alarmOfChannel(change.device, change.channel)) {
        if (change.after.kind() != qz::CValue::Boolean) {
            return std::nullopt;
        }
        const bool raised = change.after.as_bool();
        const bool wasRaised =
            change.before.kind() == qz::CValue::Boolean && change.before.as_bool();
        // A status created false is not a flip: it stays a channel's creation.
        if (!raised && !wasRaised) {
            return std::nullopt;
        }
        const char* state = raised ? "raised" : "cleared";
        Json json = eventStart("alarm", now);
        json["alarm"] = alarm->name;
        json["state"] = state;
        json["device"] = change.device;
        json["channel"] = change.channel;
        return WatchEvent{std::string(alarm->name) + " " + state, json};
    }
    if (isReplacementDate(change.device, change.channel) &&
        change.after.kind() == qz::CValue::Int32) {
        const std::int32_t date = change.after.as_int32();
        const bool known = cardmodel::isKnownReplacementDate(date);
        Json json = eventStart("replacement_date", now);
        putTime(json, "replacement_date", known ? std::optional<std::int64_t>(date) : std::nullopt);
        return WatchEvent{"replacement date " + (known ? formatTime(date) : "not known"), json};
    }
    return std::nullopt;
}

WatchEvent settingsEvent(const StoreChange& change, std::int64_t now) {
    Json json = eventStart("settings", now);
    json["key"] = change.key;
    json["change"] = changeName(change.kind);
    json["fields"] = Json::array();
    std::string text = "settings " + change.key + " " + changeName(change.kind);
    if (change.kind != Kind::SettingsChanged) {
        return {text, json};
    }
    try {
        std::string said;
        for (const auto& field : settingsFieldChanges(change.beforeBytes, change.afterBytes)) {
            json["fields"].push_back(
                {{"field", field.field}, {"old", field.before}, {"new", field.after}});
            said += (said.empty() ? ": " : ", ") + describeFieldChange(field);
        }
        text += said;
    } catch (const InputError&) {
        // Bytes that are no record (or a record too large to read): the change is all we know.
        json["fields"] = nullptr;
    }
    return {text, json};
}

} // namespace

WatchEvent watchEventOf(const StoreChange& change, std::int64_t now) {
    switch (change.kind) {
    case Kind::DeviceCreated:
    case Kind::DeviceRemoved: {
        Json json = eventStart("device", now);
        json["device"] = change.device;
        json["change"] = changeName(change.kind);
        return {"device " + change.device + " " + changeName(change.kind), json};
    }
    case Kind::ChannelCreated:
    case Kind::ChannelChanged:
    case Kind::ChannelRemoved:
        if (auto meaning = meaningOf(change, now)) {
            return *meaning;
        }
        return channelEvent(change, now);
    case Kind::AlarmFlag: {
        Json json = eventStart("alarm_flag", now);
        json["device"] = change.device;
        json["channel"] = change.channel;
        json["enabled"] = change.alarmFlag;
        return {"channel " + change.device + ":" + change.channel +
                    (change.alarmFlag ? " alarm on" : " alarm off"),
                json};
    }
    case Kind::SettingsCreated:
    case Kind::SettingsChanged:
    case Kind::SettingsRemoved:
        break;
    }
    return settingsEvent(change, now);
}

WatchEvent watchEventOf(const cdsapi::AuditRecord& record, std::int64_t now) {
    // batterytestd files this record in the transaction that starts the test.
    const bool testStart = record.source == cardmodel::kBatteryTestAuditSource &&
                           record.text.rfind("Start Battery Test", 0) == 0;
    Json json = eventStart(testStart ? "test_started" : "audit", now);
    json["record"] = jsonOfAuditRecord(record);
    return {"audit " + record.text + (record.source.empty() ? "" : " (" + record.source + ")"),
            json};
}

std::vector<std::string> describeChanges(const StoreSnapshot& before, const StoreSnapshot& after) {
    std::vector<std::string> lines;
    for (const auto& change : changesBetween(before, after)) {
        lines.push_back(watchEventOf(change, 0).text);
    }
    return lines;
}

} // namespace cardforms
