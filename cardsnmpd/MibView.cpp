#include "cardsnmpd/MibView.h"

#include "cardmodel/Alarms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace cardsnmpd {
namespace {

// An object's integer from its channel's reading, or why there is none: a value that cannot be
// read, one that is no measure of its channel (cardmodel's range), no finite number, or a number
// outside the object's range. Neither for a channel without a value.
struct Served {
    std::optional<std::int64_t> number;
    std::string fault;
};

Served integerOf(const Reading& reading, const char* channel, double divisor, Rounding rounding,
                 std::int64_t minimum, std::int64_t maximum) {
    if (!reading.fault.empty()) {
        return {std::nullopt, reading.fault};
    }
    if (reading.value.empty()) {
        return {};
    }
    if (const cardmodel::Alarm* alarm = cardmodel::alarmOfMeasure(channel)) {
        if (auto fault = cardmodel::measureFault(*alarm, reading.value)) {
            return {std::nullopt, std::move(*fault)};
        }
    }
    const auto number = cardmodel::numberOf(reading.value);
    if (!number || !std::isfinite(*number)) {
        return {std::nullopt, reading.value.toString() + ", not a finite number"};
    }
    const double scaled = *number / divisor;
    const double rounded = rounding == Rounding::Up ? std::ceil(scaled) : std::round(scaled);
    if (!(rounded >= static_cast<double>(minimum) && rounded <= static_cast<double>(maximum))) {
        return {std::nullopt, cardmodel::formatNumber(rounded) + ", out of the object's range (" +
                                  std::to_string(minimum) + " to " + std::to_string(maximum) + ")"};
    }
    return {static_cast<std::int64_t>(rounded), {}};
}

MibValue integer(std::int64_t number) {
    return {MibValue::Integer, number, {}};
}

Oid withIndex(std::initializer_list<std::uint32_t> object, std::uint32_t index) {
    Oid oid = upsOid(object);
    oid.push_back(index);
    return oid;
}

Oid scalar(std::initializer_list<std::uint32_t> object) {
    return withIndex(object, 0);
}

// Output line N for the device "Outputs/Outputs.N" (N from 1); nullopt for any other device.
std::optional<std::uint32_t> outputLineOf(const std::string& devicePath) {
    const std::string prefix = std::string(kOutputsPath) + "/" + kOutputLinePrefix;
    if (devicePath.compare(0, prefix.size(), prefix) != 0 || devicePath.size() == prefix.size() ||
        devicePath.size() - prefix.size() > 9) {
        return std::nullopt;
    }
    const std::string digits = devicePath.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits[0] == '0') {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoul(digits));
}

// Serves the object, or notes why it is left out.
void put(const Served& served, const std::string& name, Oid oid, MibView& view, LeftOut* leftOut) {
    if (served.number) {
        view[std::move(oid)] = integer(*served.number);
    } else if (!served.fault.empty() && leftOut != nullptr) {
        (*leftOut)[name] = served.fault;
    }
}

void addChannelObjects(const Snapshot& snapshot, MibView& view, LeftOut* leftOut) {
    for (const auto& object : channelObjects()) {
        if (const Reading* reading = snapshot.find(object.devicePath, object.channel)) {
            put(integerOf(*reading, object.channel, object.divisor, object.rounding, object.minimum,
                          object.maximum),
                std::string(object.name) + ".0", scalar(object.object), view, leftOut);
        }
    }
}

// upsOutputNumLines counts every output line, upsOutputPercentLoad only the loads that are
// numbers.
void addOutputs(const Snapshot& snapshot, MibView& view, LeftOut* leftOut) {
    std::int64_t lines = 0;
    for (const auto& [key, reading] : snapshot.channels) {
        const auto line = outputLineOf(key.first);
        if (!line || key.second != outputLoadChannel()) {
            continue;
        }
        ++lines;
        put(integerOf(reading, outputLoadChannel(), 1.0, Rounding::Nearest, 0,
                      kOutputPercentLoadMaximum),
            "upsOutputPercentLoad." + std::to_string(*line),
            withIndex(ups::kOutputPercentLoad, *line), view, leftOut);
    }
    view[scalar(ups::kOutputNumLines)] = integer(lines);
}

void addAlarms(const Snapshot& snapshot, std::uint32_t uptimeTicks, MibView& view) {
    std::int64_t present = 0;
    for (const auto& alarm : cardmodel::alarms()) {
        const Reading* status = snapshot.find(alarm.devicePath, alarm.statusChannel);
        const AlarmRow* row = alarmRowOf(alarm);
        if (status == nullptr || row == nullptr || status->value.kind() != qz::CValue::Boolean ||
            !status->value.as_bool()) {
            continue;
        }
        ++present;
        view[withIndex(ups::kAlarmDescr, row->alarmId)] = {
            MibValue::ObjectId, 0, withIndex(ups::kWellKnownAlarms, row->wellKnown)};
        view[withIndex(ups::kAlarmTime, row->alarmId)] = {
            MibValue::TimeTicks, timeStampOf(status->changedAt, snapshot.now, uptimeTicks), {}};
    }
    view[scalar(ups::kAlarmsPresent)] = {MibValue::Gauge32, present, {}};
}

// A test whose type no well-known test describes leaves upsTestId out; its start time stays.
// The result is never known to the card: upsTestResultsSummary is served only while there is no
// test to have a result.
void addTest(const Snapshot& snapshot, std::uint32_t uptimeTicks, MibView& view) {
    if (!snapshot.lastTest) {
        view[scalar(ups::kTestId)] = {MibValue::ObjectId, 0,
                                      withIndex(ups::kWellKnownTests, kNoTestsInitiated)};
        view[scalar(ups::kTestResultsSummary)] = integer(kResultsNoTestsInitiated);
        return;
    }
    for (const auto& kind : testKinds()) {
        if (snapshot.lastTest->testType == kind.testType) {
            view[scalar(ups::kTestId)] = {MibValue::ObjectId, 0,
                                          withIndex(ups::kWellKnownTests, kind.wellKnown)};
        }
    }
    view[scalar(ups::kTestStartTime)] = {
        MibValue::TimeTicks, timeStampOf(snapshot.lastTest->time, snapshot.now, uptimeTicks), {}};
}

bool startsWith(const Oid& oid, const Oid& prefix) {
    return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

} // namespace

std::uint32_t timeStampOf(std::int64_t eventTime, std::int64_t now, std::uint32_t uptimeTicks) {
    const std::int64_t ago = now - eventTime;
    if (ago < 0) {
        return uptimeTicks; // a clock set back since: the event is as recent as it can be
    }
    const std::int64_t at = static_cast<std::int64_t>(uptimeTicks) - ago * 100;
    return at > 0 ? static_cast<std::uint32_t>(at) : 0;
}

MibView viewOf(const Snapshot& snapshot, std::uint32_t uptimeTicks, LeftOut* leftOut) {
    MibView view;
    addChannelObjects(snapshot, view, leftOut);
    addOutputs(snapshot, view, leftOut);
    addAlarms(snapshot, uptimeTicks, view);
    addTest(snapshot, uptimeTicks, view);
    return view;
}

GetAnswer get(const MibView& view, const Oid& oid) {
    const auto found = view.find(oid);
    if (found != view.end()) {
        return found->second;
    }
    for (const auto& object : servedObjects()) {
        if (startsWith(oid, object) && oid.size() > object.size()) {
            return Missing::NoSuchInstance;
        }
    }
    return Missing::NoSuchObject;
}

const MibView::value_type* next(const MibView& view, const Oid& oid, bool inclusive) {
    const auto found = inclusive ? view.lower_bound(oid) : view.upper_bound(oid);
    return found == view.end() ? nullptr : &*found;
}

} // namespace cardsnmpd
