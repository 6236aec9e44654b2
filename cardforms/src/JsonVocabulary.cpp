#include "cardforms/JsonVocabulary.h"

#include "cardforms/TimeText.h"
#include "cardforms/ValueText.h"

#include "cardmodel/ReplacementDate.h"

#include <algorithm>
#include <limits>

namespace cardforms {
namespace {

Json optionalNumber(const std::optional<double>& number) {
    return number ? Json(*number) : Json(nullptr);
}

// cardalarmd writes the largest int32 while it knows no replacement date.
std::optional<std::int64_t> knownDate(const std::optional<double>& measure) {
    if (!measure || *measure >= std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*measure);
}

} // namespace

void putTime(Json& object, const std::string& name, std::optional<std::int64_t> time) {
    object[name] = time ? Json(*time) : Json(nullptr);
    object[name + "_text"] = time ? Json(formatTime(*time)) : Json(nullptr);
}

void putValue(Json& object, const qz::CValue& value) {
    object["kind"] = qz::CValue::kindName(value.kind());
    object["value"] = valueJson(value);
    object["text"] = formatValue(value);
}

Json jsonOfAlarm(const AlarmState& state, const Liveness& kept) {
    const cardmodel::Alarm& alarm = *state.alarm;
    Json item = {{"name", alarm.name}, {"title", alarm.title}, {"enabled", state.enabled}};
    if (alarm.hasThreshold()) {
        item["threshold"] = cardmodel::thresholdOf(alarm, state.setting);
        item["unit"] = alarm.unit;
        item["measure"] = optionalNumber(state.measure);
        putTime(item, "replacement_date", std::nullopt);
    } else {
        item["threshold"] = nullptr;
        item["unit"] = nullptr;
        item["measure"] = nullptr;
        putTime(item, "replacement_date", knownDate(state.measure));
    }
    item["active"] = state.active ? Json(*state.active) : Json(nullptr);
    item["freshness"] = freshnessName(kept);
    putTime(item, "stale_since",
            kept.state == Liveness::Stale ? kept.lastBeat : std::optional<std::int64_t>());
    return item;
}

Json jsonOfBattery(const BatteryState& battery, std::int64_t now) {
    const std::optional<std::int64_t> replacement =
        battery.replacement && cardmodel::isKnownReplacementDate(*battery.replacement)
            ? battery.replacement
            : std::nullopt;
    Json life = {{"replacement_alarm_enabled", battery.enabled}};
    putTime(life, "installed", battery.installed);
    life["lifetime_months"] = battery.lifetimeMonths;
    putTime(life, "replacement_date", replacement);
    life["replacement_reached"] = replacement ? Json(*replacement <= now) : Json();
    life["replacement_seconds_left"] =
        replacement ? Json(std::max<std::int64_t>(*replacement - now, 0)) : Json();
    return life;
}

Json jsonOfAuditRecord(const cdsapi::AuditRecord& record) {
    Json item = {{"seq", record.seq}};
    putTime(item, "time", record.time);
    item["text"] = record.text;
    item["facility"] = record.facility;
    item["severity"] = record.severity;
    item["id"] = record.id;
    item["source"] = record.source;
    item["interface_name"] = record.interfaceName;
    item["interface_address"] = record.interfaceAddress;
    item["interface_user"] = record.interfaceUser;
    return item;
}

Json jsonOfSchedule(const ScheduleView& schedule) {
    Json item = {{"position", schedule.position},
                 {"id", schedule.id},
                 {"enabled", schedule.enabled},
                 {"type", testTypeName(schedule.testType)},
                 {"duration_seconds", schedule.duration},
                 {"recurrence", recurrenceName(schedule.recurrence)}};
    putTime(item, "start", schedule.start);
    // batterytestd keeps 0 for a schedule that has never started a test.
    putTime(item, "last_start",
            schedule.lastStarted == 0 ? std::nullopt
                                      : std::optional<std::int64_t>(schedule.lastStarted));
    return item;
}

Json jsonOfAlarmEvent(const cardmodel::Alarm* alarm, const std::string& device,
                      const cdsapi::AlarmEvent& event) {
    Json item = {{"seq", event.seq}};
    putTime(item, "time", event.time);
    item["alarm"] = alarm != nullptr ? Json(alarm->name) : Json(nullptr);
    item["device"] = device;
    item["channel"] = event.channel;
    item["event"] = cdsapi::alarmEventName(event.kind);
    putValue(item, event.value);
    item["measure"] = optionalNumber(event.measure);
    item["threshold"] = optionalNumber(event.threshold);
    return item;
}

std::string jsonDocument(const Json& json) {
    return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string jsonLine(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace cardforms
